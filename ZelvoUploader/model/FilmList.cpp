/*
 * Presents a vector of film entries to QML as a flat list model, with one role per displayed
 * value. Replacing, appending and removing wrap the vector's change in the model's begin and end
 * calls, which views rely on to stay in step, and then emit countChanged and summaryChanged. The
 * offered renditions and the waiting count are worked out from the current rows on each call, so
 * there is no cached total to keep up to date.
 */
#include "FilmList.h"

#include <QCoreApplication>
#include <QLocale>
#include <cmath>
#include <functional>
#include <set>

#include "media/Ladder.h"

namespace zelvo {

namespace {

QString stateName(FilmEntry::State state)
{
    // Without a default label the compiler can warn when a new state is not handled; a value that
    // matches no case reads as "waiting".
    switch (state) {
    case FilmEntry::Running: return QStringLiteral("running");
    case FilmEntry::Done: return QStringLiteral("done");
    case FilmEntry::Failed: return QStringLiteral("failed");
    case FilmEntry::Stopped: return QStringLiteral("stopped");
    case FilmEntry::Waiting: break;
    }
    return QStringLiteral("waiting");
}

} // namespace

int FilmList::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a film's own row, and films have no children.
    return parent.isValid() ? 0 : count();
}

QVariant FilmList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const FilmEntry& f = at(index.row());
    switch (role) {
    case NameRole: return QString::fromStdString(f.file.filename().string());
    case PathRole: return QString::fromStdString(f.file.string());
    // A film without measured info gives an empty text here, and an empty list for the offered
    // role.
    case MeasuresRole: return f.info ? measures(*f.info) : QString();
    case OfferedRole: {
        QVariantList out;
        if (f.info)
            for (int q : availableQualities(*f.info))
                out << q;
        return out;
    }
    case UnfitRole: return f.unfit;
    case StateRole: return stateName(f.state);
    case AddressRole: return f.address;
    case NumberRole: return f.number;
    case FailuresRole: return f.failures;
    case ErrorRole: return f.error;
    default: return {};
    }
}

QHash<int, QByteArray> FilmList::roleNames() const
{
    return {
        {NameRole, "name"},         {PathRole, "path"},   {MeasuresRole, "measures"}, {OfferedRole, "offered"},
        {UnfitRole, "unfit"},       {StateRole, "state"}, {AddressRole, "address"},   {NumberRole, "number"},
        {FailuresRole, "failures"}, {ErrorRole, "error"},
    };
}

bool FilmList::contains(const std::filesystem::path& file) const
{
    for (const FilmEntry& f : films_)
        if (f.file == file)
            return true;
    return false;
}

void FilmList::setFilms(std::vector<FilmEntry> films)
{
    beginResetModel();
    films_ = std::move(films);
    endResetModel();
    emit countChanged();
    emit summaryChanged();
}

void FilmList::append(FilmEntry film)
{
    // First and last are both the current count, the index the new row will take, so this must
    // come before the push_back.
    beginInsertRows({}, count(), count());
    films_.push_back(std::move(film));
    endInsertRows();
    emit countChanged();
    emit summaryChanged();
}

void FilmList::remove(int row)
{
    // A row outside the list is ignored without a signal; past this point the range given to
    // beginRemoveRows is valid.
    if (row < 0 || row >= count())
        return;
    beginRemoveRows({}, row, row);
    films_.erase(films_.begin() + row);
    endRemoveRows();
    emit countChanged();
    emit summaryChanged();
}

QVariantList FilmList::offered() const
{
    // Joins what the usable films allow, largest first and without duplicates: films offering
    // 1080, 720 and 720, 480 give 1080, 720, 480.
    std::set<int, std::greater<>> all;
    for (const FilmEntry& f : films_)
        if (f.info && f.unfit.isEmpty())
            for (int q : availableQualities(*f.info))
                all.insert(q);
    QVariantList out;
    for (int q : all)
        out << q;
    return out;
}

int FilmList::waiting() const
{
    int n = 0;
    // A film still in the waiting state is left out until it has info, and also when it is marked
    // unfit.
    for (const FilmEntry& f : films_)
        n += f.state == FilmEntry::Waiting && f.info && f.unfit.isEmpty() ? 1 : 0;
    return n;
}

QString FilmList::measures(const MediaInfo& info)
{
    // Rounding to whole seconds comes before the split, so the carry is right: 3599.6 becomes 3600
    // and reads 1:00:00, not 59:60. Below an hour the hours are left out, so 125 seconds read
    // 2:05.
    const int total = static_cast<int>(std::lround(info.duration));
    const QString length = total >= 3600 ? QStringLiteral("%1:%2:%3")
                                               .arg(total / 3600)
                                               .arg(total / 60 % 60, 2, 10, QChar('0'))
                                               .arg(total % 60, 2, 10, QChar('0'))
                                         : QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QChar('0'));
    return QCoreApplication::translate("FilmList", "%1×%2 · %3 帧/秒 · %4")
        .arg(info.width)
        .arg(info.height)
        .arg(QLocale().toString(std::round(info.fps * 100) / 100))
        .arg(length);
}

} // namespace zelvo
