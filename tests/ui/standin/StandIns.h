// Stand-ins for the model's objects, for the screens' tests: objects of the
// real types whose every property the screens read can be written by a test
// (`run.stage = "上传 720p"`), held as given rather than worked out, and a
// model whose operations only record that they were called (`calls`). The
// link, the holds and the watched folder are the real ones, over settings
// kept in memory. QML module "ZelvoUploader.StandIn".
#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "model/FilmDraft.h"
#include "model/Model.h"
#include "model/Session.h"
#include "model/UnfinishedUploads.h"
#include "model/UploadRun.h"

namespace zelvo {

// The session as the screens see it, with its properties declared again so that QML finds the
// writable ones here. The signed-in and checked flags still use the inherited accessors; the
// others are kept in this class. The values are independent: setting a user does not sign anyone
// in, so a test must write each one its screen reads.
class StandInSession : public Session {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the stand-in model.")

    Q_PROPERTY(QVariant api READ apiValue WRITE setApiValue NOTIFY apiChanged)
    Q_PROPERTY(bool signedIn READ signedIn WRITE setSignedIn NOTIFY signedInChanged)
    Q_PROPERTY(QVariant user READ userValue WRITE setUserValue NOTIFY userChanged)
    Q_PROPERTY(QVariantList projects READ projectsValue WRITE setProjectsValue NOTIFY projectsChanged)
    Q_PROPERTY(bool checked READ checked WRITE setChecked NOTIFY checkedChanged)
    Q_PROPERTY(QUrl studioURL READ studioURL WRITE setStudioURL NOTIFY serverChanged)

public:
    using Session::Session;

    // Held as a QVariant so that a test can write a plain JavaScript object from QML; the screens
    // read its members by name as they would the real one's.
    QVariant apiValue() const { return api_; }
    void setApiValue(const QVariant& api);
    QVariant userValue() const { return user_; }
    void setUserValue(const QVariant& user);
    // Named apart from the inherited projects(), which returns typed projects. The property reads
    // this one, so C++ code calling projects() does not see what a test wrote.
    QVariantList projectsValue() const { return projects_; }
    void setProjectsValue(const QVariantList& projects);
    QUrl studioURL() const { return studioURL_; }
    void setStudioURL(const QUrl& url);

private:
    // Filled from the start, so a screen that shows the host needs no setup from the test.
    QVariant api_ = QVariantMap{{QStringLiteral("base"), QStringLiteral("https://tobrin.com")},
                                {QStringLiteral("host"), QStringLiteral("tobrin.com")}};
    // Null until a test writes a user.
    QVariant user_;
    QVariantList projects_;
    QUrl studioURL_{QStringLiteral("https://tobrin.com/zelvo/studio")};
};

// The film as the screens see it. File and list note go through the inherited accessors, while the
// info, the poster and the state of the list are kept here as written. Setting the file therefore
// does not read it: a test that wants a loaded film also writes the info, and the poster if it
// needs one.
class StandInFilm : public FilmDraft {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the stand-in model.")

    Q_PROPERTY(QUrl file READ file WRITE setFile NOTIFY fileChanged)
    Q_PROPERTY(QVariant info READ infoValue WRITE setInfoValue NOTIFY infoChanged)
    Q_PROPERTY(QUrl thumbUrl READ thumbUrl WRITE setThumbUrl NOTIFY thumbChanged)
    // As the model offers them: ladder steps below the file's short side.
    Q_PROPERTY(QVariantList offered READ offered NOTIFY infoChanged)
    // A list of films: any list model with the list's roles (a ListModel in
    // the tests that show one); none until a test gives one.
    Q_PROPERTY(QObject* films READ filmsValue WRITE setFilmsValue NOTIFY listChanged)
    Q_PROPERTY(bool listed READ listed WRITE setListed NOTIFY listChanged)
    Q_PROPERTY(QString listNote READ listNote WRITE setListNote NOTIFY listChanged)
    Q_PROPERTY(QString listPosition READ listPosition WRITE setListPosition NOTIFY listChanged)
    Q_PROPERTY(int listRow READ listRow WRITE setListRow NOTIFY listChanged)

public:
    using FilmDraft::FilmDraft;

    QVariant infoValue() const { return info_; }
    void setInfoValue(const QVariant& info);
    QUrl thumbUrl() const { return thumbUrl_; }
    void setThumbUrl(const QUrl& url);
    // Worked out from the info on each read and never stored, which is why its property has no
    // setter and notifies with infoChanged. With a short side of 720 in the info, the list holds
    // 540.
    QVariantList offered() const;
    // Returns the bare object, so the screens can use any model whose role names match.
    QObject* filmsValue() const { return films_; }
    void setFilmsValue(QObject* films);
    bool listed() const { return listed_; }
    void setListed(bool on);
    QString listPosition() const { return listPosition_; }
    void setListPosition(const QString& text);
    int listRow() const { return listRow_; }
    void setListRow(int row);

private:
    // Null stands for no film details, and offered() is then empty.
    QVariant info_;
    QUrl thumbUrl_;
    // Not owned. Whoever sets the list keeps it alive for as long as the screens read it, or sets
    // null first.
    QObject* films_ = nullptr;
    bool listed_ = false;
    QString listPosition_;
    // Rows count from 0, so -1 points at none.
    int listRow_ = -1;
};

// The upload run as the screens see it. Only the running flag uses the inherited accessors; the
// other values are kept here and nothing keeps them in step. Setting the current step to 1 does
// not lengthen the list of steps or move the overall share, so a test writes a consistent set
// itself.
class StandInRun : public UploadRun {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the stand-in model.")

    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(QString stage READ stage WRITE setStage NOTIFY stageChanged)
    Q_PROPERTY(QString stageAction READ stageAction WRITE setStageAction NOTIFY stageChanged)
    Q_PROPERTY(double fraction READ fraction WRITE setFraction NOTIFY fractionChanged)
    Q_PROPERTY(QVariant result READ resultValue WRITE setResultValue NOTIFY resultChanged)
    Q_PROPERTY(QStringList steps READ steps WRITE setSteps NOTIFY figuresChanged)
    Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY figuresChanged)
    Q_PROPERTY(double overall READ overall WRITE setOverall NOTIFY figuresChanged)
    Q_PROPERTY(double overallSent READ overallSent WRITE setOverallSent NOTIFY figuresChanged)
    Q_PROPERTY(int ahead READ ahead WRITE setAhead NOTIFY figuresChanged)
    Q_PROPERTY(QString aheadStage READ aheadStage WRITE setAheadStage NOTIFY figuresChanged)
    Q_PROPERTY(QString aheadAction READ aheadAction WRITE setAheadAction NOTIFY figuresChanged)
    Q_PROPERTY(double aheadFraction READ aheadFraction WRITE setAheadFraction NOTIFY figuresChanged)
    Q_PROPERTY(QVariantMap transfer READ transferValue WRITE setTransferValue NOTIFY transferChanged)

public:
    using UploadRun::UploadRun;

    QString stage() const { return stage_; }
    // Stage and stage action share one signal, so writing both notifies twice, and after the first
    // the screen briefly shows the new stage with the old action.
    void setStage(const QString& text);
    QString stageAction() const { return stageAction_; }
    void setStageAction(const QString& text);
    double fraction() const { return fraction_; }
    void setFraction(double fraction);
    // Kept beside the inherited result(), which is typed and optional. A null value here is a run
    // without a result.
    QVariant resultValue() const { return result_; }
    void setResultValue(const QVariant& result);
    QStringList steps() const { return steps_; }
    // The setters of the figures pass through setFigure(), because their properties all notify
    // with figuresChanged; writing one makes bindings on the others read again too.
    void setSteps(const QStringList& steps) { setFigure(steps_, steps); }
    int current() const { return current_; }
    void setCurrent(int index) { setFigure(current_, index); }
    double overall() const { return overall_; }
    // Shares are stored as given, without limits, so a test can also try 0, 1 or a value outside
    // that range on the screen.
    void setOverall(double share) { setFigure(overall_, share); }
    double overallSent() const { return overallSent_; }
    void setOverallSent(double share) { setFigure(overallSent_, share); }
    int ahead() const { return ahead_; }
    void setAhead(int index) { setFigure(ahead_, index); }
    QString aheadStage() const { return aheadStage_; }
    void setAheadStage(const QString& text) { setFigure(aheadStage_, text); }
    QString aheadAction() const { return aheadAction_; }
    void setAheadAction(const QString& text) { setFigure(aheadAction_, text); }
    double aheadFraction() const { return aheadFraction_; }
    void setAheadFraction(double fraction) { setFigure(aheadFraction_, fraction); }
    QVariantMap transferValue() const { return transfer_; }
    // Replaces the whole map. Keys left out of the new map are gone, not kept from the old one.
    void setTransferValue(const QVariantMap& transfer);

private:
    // T is deduced from both arguments, so the field and the value must have the same type; an int
    // passed for a double field would not compile. The value is stored before the signal, so that
    // handlers read the new one.
    template <class T>
    void setFigure(T& field, const T& value)
    {
        field = value;
        emit figuresChanged();
    }

    QString stage_;
    QString stageAction_;
    double fraction_ = 0;
    QVariant result_;
    // One step from the start, so that the current index of 0 names a real row before a test
    // writes anything.
    QStringList steps_{QStringLiteral("原画")};
    int current_ = 0;
    double overall_ = 0;
    double overallSent_ = 0;
    // An index into the steps like the current one, with -1 for no step being ahead. The stage,
    // action and fraction that go with it are separate and are not cleared when this returns to
    // -1.
    int ahead_ = -1;
    QString aheadStage_;
    QString aheadAction_;
    double aheadFraction_ = 0;
    QVariantMap transfer_;
};

// The unfinished uploads as the screens see them. The line and the uploads share one signal and
// are not derived from each other, so a test writes both when a screen shows both. The mismatch
// has its own signal, because the model also clears it when the question is answered.
class StandInResume : public UnfinishedUploads {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the stand-in model.")

    Q_PROPERTY(QString line READ line WRITE setLine NOTIFY changed)
    Q_PROPERTY(QVariantList uploads READ uploads WRITE setUploads NOTIFY changed)
    Q_PROPERTY(QString mismatch READ mismatch WRITE setMismatch NOTIFY mismatchChanged)

public:
    using UnfinishedUploads::UnfinishedUploads;

    QString line() const { return line_; }
    void setLine(const QString& line);
    QVariantList uploads() const { return uploads_; }
    void setUploads(const QVariantList& uploads);
    QString mismatch() const { return mismatch_; }
    void setMismatch(const QString& text);

private:
    QString line_;
    QVariantList uploads_;
    // Holds the text of the question about an unfinished upload; empty when there is none to ask.
    QString mismatch_;
};

// The model a test creates from QML under the name StandIn. Its operations record themselves and
// leave the state alone, so the test plays the model's part: it checks the calls, then writes the
// busy flag, the error or the parts' properties to bring the screen to its next state. The parts
// are declared with their base types, but QML looks at the object itself and so reaches the
// writable properties. They are constant because the constructor sets them once.
class StandInModel : public Model {
    Q_OBJECT
    QML_NAMED_ELEMENT(StandIn)

    Q_PROPERTY(zelvo::Session* session READ session CONSTANT)
    Q_PROPERTY(zelvo::FilmDraft* film READ film CONSTANT)
    Q_PROPERTY(zelvo::UploadRun* run READ run CONSTANT)
    Q_PROPERTY(zelvo::UnfinishedUploads* resume READ resume CONSTANT)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)
    // The operations called, in order: "start", "login:secret", "pick:720:true" …
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)

public:
    // The one QML can call. It makes the settings in memory and passes them to the private
    // constructor.
    explicit StandInModel(QObject* parent = nullptr);

    Session* session() const { return session_; }
    FilmDraft* film() const { return film_; }
    UploadRun* run() const { return run_; }
    UnfinishedUploads* resume() const { return resume_; }
    bool busy() const { return busy_; }
    void setBusy(bool on);
    QString error() const { return error_; }
    void setError(const QString& text);
    QStringList calls() const { return calls_; }

    // The overrides do none of the base class's work: no request is sent and no file is opened.
    void connectToSite() override { note(QStringLiteral("connect")); }
    void login(const QString& password) override { note(QStringLiteral("login:") + password); }
    void logout() override { note(QStringLiteral("logout")); }
    // The argument follows the colon unchanged, with no escaping, so a title "a:b" is recorded as
    // "newProject:a:b". A test compares the whole string and should not split it.
    void newProject(const QString& title) override { note(QStringLiteral("newProject:") + title); }
    void open(const QUrl& file) override { note(QStringLiteral("open:") + file.toString()); }
    void openFiles(const QList<QUrl>& files) override { note(QStringLiteral("openFiles:") + joined(files)); }
    void addFiles(const QList<QUrl>& files) override { note(QStringLiteral("addFiles:") + joined(files)); }
    void removeFilm(int row) override { note(QStringLiteral("removeFilm:%1").arg(row)); }
    void cancelFilm(int row) override { note(QStringLiteral("cancelFilm:%1").arg(row)); }
    void setWatch(const QString& folder, const QString& projectId) override
    {
        // Both values go in with one call to arg(), which replaces the markers in a single pass.
        // With two chained calls, a folder name containing "%2" would be filled in as if it were a
        // marker.
        note(QStringLiteral("setWatch:%1:%2").arg(folder, projectId));
    }
    // Does not set the run's running flag; a test that wants the progress screen writes that
    // itself.
    void start() override { note(QStringLiteral("start")); }
    void cancel() override { note(QStringLiteral("cancel")); }
    void reset() override { note(QStringLiteral("reset")); }
    void dropUnfinished(const QString& id) override { note(QStringLiteral("dropUnfinished:") + id); }
    void resumeUnfinished(const QString& id) override { note(QStringLiteral("resumeUnfinished:") + id); }
    // The three possible answers use answer() in place of note(), so the question leaves the
    // screen as it would in use.
    void continueAsItWas() override { answer(QStringLiteral("continueAsItWas")); }
    void startOver() override { answer(QStringLiteral("startOver")); }
    void keepChoosing() override { answer(QStringLiteral("keepChoosing")); }
    // Unlike its neighbours this one also changes the film.
    void pick(int shortSide, bool on) override;

signals:
    void callsChanged();

private:
    // Takes the settings as an argument so that the base class, the session and the run all
    // receive the same object; the public constructor could not name it twice.
    StandInModel(QSettings* settings, QObject* parent);
    static QString joined(const QList<QUrl>& files);
    void note(const QString& call);
    // The question about the unfinished upload is answered.
    void answer(const QString& call);

    // Children of this model, which deletes them; the pointers are set in the constructor and not
    // changed afterwards.
    StandInSession* session_;
    StandInFilm* film_;
    StandInRun* run_;
    StandInResume* resume_;
    bool busy_ = false;
    QString error_;
    QStringList calls_;
};

} // namespace zelvo
