// The whole window over the real model against zelvo-site run as its own
// process: sign in, create a project, drop a movie, pick a rendition, upload,
// and read the done screen. Offscreen; the site listens on 127.0.0.1 only.
#include "model/Model.h"
#include "service/CookieStore.h"
#include "support/TempDir.h"
#include "ui/UiSetup.h"

#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// The QML modules are linked in statically, and a static plugin is registered only when something
// refers to it. These two lines are that reference; without them the engine would not find the
// modules' types when it loads the main screen.
Q_IMPORT_QML_PLUGIN(ZelvoUploaderPlugin)
Q_IMPORT_QML_PLUGIN(ZelvoUploader_ModelPlugin)

namespace {

// Searches the visual tree, which is where loaders put the screens.
QQuickItem* find(QQuickItem* at, const QString& name)
{
    if (at->objectName() == name)
        return at;
    // Depth first, in child order, so when two items share an object name the first one met in the
    // tree wins.
    for (QQuickItem* child : at->childItems())
        if (QQuickItem* hit = find(child, name))
            return hit;
    return nullptr;
}

// Looks the item up afresh on each call and gives null while it is absent. Loaders create and
// destroy screens, so the test calls this inside the QTRY macros and does not hold on to pointers
// across a change of screen.
QQuickItem* item(QQuickWindow* w, const char* name)
{
    return find(w->contentItem(), QString::fromLatin1(name));
}

void click(QQuickWindow* w, QQuickItem* it)
{
    // A failed QVERIFY returns from this helper alone. The test is marked as failed, but the
    // calling function goes on with its next statement.
    QVERIFY(it);
    // The event needs window coordinates, so the item's own centre is mapped through its parents
    // to the scene. An item 80 by 30 gives the local point (40, 15) before mapping.
    const QPointF centre = it->mapToScene(QPointF(it->width() / 2, it->height() / 2));
    QTest::mouseClick(w, Qt::LeftButton, {}, centre.toPoint());
}

void typeText(QQuickWindow* w, const QString& text)
{
    for (const QChar ch : text) {
        // The event carries its text directly because the Chinese characters typed here have no
        // key code of their own. One event pair is sent per UTF-16 unit, to the window, which
        // passes it to whichever item has the active focus.
        QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void type(QQuickWindow* w, QQuickItem* field, const QString& text)
{
    QVERIFY(field);
    // Key events follow the focus and not the field argument, so the field must take it before the
    // first character is sent.
    field->forceActiveFocus();
    typeText(w, text);
}

} // namespace

class WindowUploadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt Quick Controls fixes its style when the controls are first loaded, so this has to
        // come before an engine loads any QML.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        const QString movie = QString::fromStdString((dir / "river.mov").string());
        QProcess ffmpeg;
        // Makes one second of 1280x720 test picture with a tone. The short side of 720 matters
        // later: it is what makes the 540p chip appear.
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v",
                                                "error",
                                                "-y",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "testsrc2=size=1280x720:rate=25:duration=1",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "sine=frequency=440:duration=1",
                                                "-c:v",
                                                "libx264",
                                                "-preset",
                                                "ultrafast",
                                                "-pix_fmt",
                                                "yuv420p",
                                                "-c:a",
                                                "aac",
                                                "-shortest",
                                                movie});
        // This is false both on a timeout and when ffmpeg could not be started, so a machine
        // without it stops here and not at a puzzling later step.
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        movieUrl = QUrl::fromLocalFile(movie);

        site.setProgram(QStringLiteral(ZELVO_SITE_PATH));
        // Port 0 leaves the choice of a free port to the system, so parallel runs do not collide;
        // the port is then read from the site's first line. The account given here is the one the
        // test signs in with.
        site.setArguments({"--data", QString::fromStdString((dir / "site").string()), "--port", "0", "--user",
                           "lin@example.com:secret:approved"});
        site.start();
        QVERIFY(site.waitForStarted());
        const QByteArray ready = "zelvo-site listening on http://127.0.0.1:";
        QByteArray line;
        // Output can arrive in pieces, so it is gathered until a newline shows the line is whole.
        // At most 100 waits of 100 ms each give the site about ten seconds.
        for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
            site.waitForReadyRead(100);
            line += site.readAllStandardOutput();
        }
        QVERIFY2(line.startsWith(ready), line.constData());
        // Dropping the prefix leaves the port and a newline, and trimming removes the newline: a
        // line ending in ":4173\n" gives a base ending in ":4173". The base has no trailing slash,
        // which the link check at the end relies on.
        base = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(line.mid(ready.size()).trimmed());
    }

    void cleanupTestCase()
    {
        site.terminate();
        // Gives the site five seconds to end by itself, so that it has let go of its data folder
        // before the temporary folder is removed.
        site.waitForFinished(5000);
    }

    void wholeUpload()
    {
        // Settings and cookies both live in the temporary folder, so the run starts signed out and
        // leaves the user's own files alone. The server address is written before the model is
        // built over these settings.
        QSettings settings(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat);
        settings.setValue("server", base);
        zelvo::Model model(&settings);
        zelvo::ZelvoAPI::Options options;
        options.cookies = std::make_shared<zelvo::CookieStore>((dir / "cookies.txt").string());
        model.setApiOptions(options);
        // Hands the model an empty pointer where it would otherwise get an activity object.
        model.setActivityFactory([] { return std::shared_ptr<void>(); });

        // Declared after the model, so it is destroyed first; the screens' bindings never outlive
        // the objects they read.
        QQmlApplicationEngine engine;
        zelvo::ui::prepare(engine);
        // Initial properties are applied while the root object is being created, so they must be
        // set before load().
        engine.setInitialProperties({{"model", QVariant::fromValue(&model)}, {"reduceMotion", true}});
        engine.load(QUrl(QString::fromLatin1(zelvo::ui::mainUrl)));
        // load() returns nothing; when the QML fails to load, the list of root objects stays
        // empty, and this is where it shows.
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* w = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));

        // The session check ends on the sign-in form.
        QTRY_VERIFY(model.session()->checked());
        QTRY_VERIFY(item(w, "passwordField"));
        type(w, item(w, "emailField"), QStringLiteral("lin@example.com"));
        type(w, item(w, "passwordField"), QStringLiteral("secret"));
        QTRY_VERIFY(item(w, "signIn")->isEnabled());
        click(w, item(w, "signIn"));
        QTRY_VERIFY_WITH_TIMEOUT(model.session()->signedIn(), 10000);

        // A new account has no project: make one through the dialog.
        QTRY_VERIFY(item(w, "addProject"));
        QCOMPARE(item(w, "currentProject")->property("text").toString(), QStringLiteral("还没有项目"));
        click(w, item(w, "addProject"));
        // The title is typed with typeText(), which sets no focus, so the dialog must have focused
        // the field itself. Typing before that would send the characters elsewhere.
        QTRY_VERIFY(item(w, "projectTitle") && item(w, "projectTitle")->hasActiveFocus());
        // The spaces around the title are deliberate: the project is expected below without them.
        typeText(w, QStringLiteral("  冬天的河 "));
        click(w, item(w, "createProject"));
        QTRY_VERIFY_WITH_TIMEOUT(!model.film()->projectId().isEmpty(), 10000);
        QCOMPARE(model.session()->projects().front().title, std::string("冬天的河"));

        // Drop the movie on the frame; a web link in front of it is passed over.
        QQuickItem* frame = item(w, "frame");
        QVariant taken;
        const QVariant urls = QVariantList{QStringLiteral("https://example.com/a.mov"), movieUrl.toString()};
        // A function written in QML takes and returns QVariant when called from C++, so both the
        // list and the answer are wrapped. The list mixes a web link with a local file, and only
        // the file can become the film.
        QMetaObject::invokeMethod(frame, "takeDrop", Q_RETURN_ARG(QVariant, taken), Q_ARG(QVariant, urls));
        QVERIFY(taken.toBool());
        // Waits for both conditions, since the next steps need the film's details and a model that
        // is ready for new work.
        QTRY_VERIFY_WITH_TIMEOUT(model.film()->info().has_value() && !model.busy(), 20000);
        QCOMPARE(model.film()->name(), QStringLiteral("river"));
        // The poster reaches the frame.
        QTRY_VERIFY_WITH_TIMEOUT(!model.film()->thumbUrl().isEmpty(), 10000);
        // Compares the address the thumbnail reports as drawn with the film's own, so a poster
        // that was made but never shown fails here.
        QTRY_COMPARE(item(w, "thumbnail")->property("drawn").toString(), model.film()->thumbUrl().toString());

        // 720 lines offer only 540p; pick it and start.
        QTRY_VERIFY(item(w, "chip540"));
        click(w, item(w, "chip540"));
        QTRY_VERIFY(model.film()->picked().count(540) == 1);
        QTRY_VERIFY(item(w, "start") && item(w, "start")->isEnabled());
        click(w, item(w, "start"));
        QTRY_VERIFY(model.run()->running());
        QTRY_VERIFY(item(w, "overall"));
        // One row for each name in the model's steps: 原画 and 540p.
        QTRY_VERIFY(item(w, "step1"));

        // The long limit covers making the rendition and sending it together with the original.
        QTRY_VERIFY_WITH_TIMEOUT(model.run()->result().has_value(), 120000);
        QCOMPARE(model.error(), QString());
        QTRY_VERIFY(item(w, "doneTitle"));
        QCOMPARE(item(w, "doneTitle")->property("text").toString(), QStringLiteral("V1 上传完成"));
        QCOMPARE(item(w, "doneProject")->property("text").toString(), QStringLiteral("冬天的河"));
        // The link property sits two parents above the title, so this line depends on how the done
        // screen is nested and must follow a change in it.
        const QString link = item(w, "doneTitle")->parentItem()->parentItem()->property("link").toString();
        QCOMPARE(link, base + "/zelvo/p/" + model.film()->projectId() +
                           "?v=" + QString::fromStdString(model.run()->result()->version.id));
        // Having a result does not rule out failures, because the result carries its own list of
        // them.
        QVERIFY(model.run()->result()->failures.empty());
    }

private:
    // Declared first and so destroyed last, after the site process whose data lies inside it.
    zelvo::test::TempDir dir;
    QProcess site;
    QString base;
    QUrl movieUrl;
};

QTEST_MAIN(WindowUploadTest)

#include "WindowUploadTest.moc"
