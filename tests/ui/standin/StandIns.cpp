#include "StandIns.h"

#include <QSettings>

#include "media/Ladder.h"

namespace zelvo {

namespace {

// Settings that stay in memory, one store per stand-in: what a test changes
// (a pause, a limit) neither reaches the user's settings nor the next test.
QSettings* memorySettings()
{
    // Registered once per process through the static, since Qt has room for only a limited number
    // of custom formats. Both callbacks report success without touching the device or the map, so
    // reading finds nothing and writing loses nothing that a test would miss.
    static const QSettings::Format format = QSettings::registerFormat(
        QStringLiteral("standin"), [](QIODevice&, QSettings::SettingsMap&) { return true; },
        [](QIODevice&, const QSettings::SettingsMap&) { return true; });
    // QSettings objects with the same path share their contents within a process. The counter
    // gives each store its own path, "-1.standin" and then "-2.standin", which keeps them apart.
    static int made = 0;
    // A folder that does not exist: nothing is ever written.
    return new QSettings(QStringLiteral("/nonexistent/zelvo-stand-in-%1.standin").arg(++made), format);
}

} // namespace

void StandInSession::setApiValue(const QVariant& api)
{
    api_ = api;
    emit apiChanged();
}

void StandInSession::setUserValue(const QVariant& user)
{
    user_ = user;
    emit userChanged();
}

void StandInSession::setProjectsValue(const QVariantList& projects)
{
    projects_ = projects;
    emit projectsChanged();
}

void StandInSession::setStudioURL(const QUrl& url)
{
    studioURL_ = url;
    emit serverChanged();
}

void StandInFilm::setInfoValue(const QVariant& info)
{
    info_ = info;
    emit infoChanged();
}

void StandInFilm::setThumbUrl(const QUrl& url)
{
    thumbUrl_ = url;
    emit thumbChanged();
}

QVariantList StandInFilm::offered() const
{
    QVariantList out;
    // No info means no file, hence no renditions. Otherwise the info is read as a map, and a map
    // without "shortSide" counts as 0.
    if (info_.isNull())
        return out;
    for (int q : availableQualities(info_.toMap().value(QStringLiteral("shortSide")).toInt()))
        out << q;
    return out;
}

void StandInFilm::setFilmsValue(QObject* films)
{
    films_ = films;
    emit listChanged();
}

void StandInFilm::setListed(bool on)
{
    listed_ = on;
    emit listChanged();
}

void StandInFilm::setListPosition(const QString& text)
{
    listPosition_ = text;
    emit listChanged();
}

void StandInFilm::setListRow(int row)
{
    listRow_ = row;
    emit listChanged();
}

void StandInRun::setStage(const QString& text)
{
    stage_ = text;
    emit stageChanged();
}

void StandInRun::setStageAction(const QString& text)
{
    stageAction_ = text;
    emit stageChanged();
}

void StandInRun::setFraction(double fraction)
{
    fraction_ = fraction;
    emit fractionChanged();
}

void StandInRun::setResultValue(const QVariant& result)
{
    result_ = result;
    emit resultChanged();
}

void StandInRun::setTransferValue(const QVariantMap& transfer)
{
    transfer_ = transfer;
    emit transferChanged();
}

void StandInResume::setLine(const QString& line)
{
    line_ = line;
    emit changed();
}

void StandInResume::setUploads(const QVariantList& uploads)
{
    uploads_ = uploads;
    emit changed();
}

void StandInResume::setMismatch(const QString& text)
{
    mismatch_ = text;
    emit mismatchChanged();
}

StandInModel::StandInModel(QObject* parent) : StandInModel(memorySettings(), parent)
{
}

StandInModel::StandInModel(QSettings* settings, QObject* parent) : Model(settings, parent)
{
    // Last among the children, so that it outlives the objects that read it.
    settings->setParent(this);
    session_ = new StandInSession(*settings, this);
    film_ = new StandInFilm(this);
    run_ = new StandInRun(*settings, this);
    // Starts with all six keys present, so that a binding reads a number or a bool before a test
    // has written one. The setter replaces the whole map and does not merge, so a test that writes
    // it must give each key its screen reads.
    run_->setTransferValue({{QStringLiteral("sending"), false},
                            {QStringLiteral("sent"), 0},
                            {QStringLiteral("total"), 0},
                            {QStringLiteral("speed"), -1},
                            {QStringLiteral("left"), -1},
                            {QStringLiteral("jobLeft"), -1}});
    resume_ = new StandInResume(*session_, this);
}

void StandInModel::setBusy(bool on)
{
    busy_ = on;
    emit busyChanged();
}

void StandInModel::setError(const QString& text)
{
    error_ = text;
    emit errorChanged();
}

void StandInModel::pick(int shortSide, bool on)
{
    // Noted first, then really applied to the film, so a chip shows its new state: pick(720, true)
    // adds "pick:720:true" and picks 720.
    note(QStringLiteral("pick:%1:%2").arg(shortSide).arg(on ? QStringLiteral("true") : QStringLiteral("false")));
    film_->pick(shortSide, on);
}

QString StandInModel::joined(const QList<QUrl>& files)
{
    QStringList out;
    for (const QUrl& file : files)
        out << file.toString();
    return out.join(QLatin1Char(','));
}

void StandInModel::note(const QString& call)
{
    calls_ << call;
    emit callsChanged();
}

void StandInModel::answer(const QString& call)
{
    // The call is recorded before the question goes away, so a handler of mismatchChanged already
    // finds the answer in the list of calls.
    note(call);
    resume_->setMismatch({});
}

} // namespace zelvo
