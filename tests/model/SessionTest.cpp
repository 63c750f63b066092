// Session state: start-up values, the session check, sign-in and out, the
// project list and project creation, against an in-process site.
#include <filesystem>

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <nlohmann/json.hpp>

#include "ModelFixture.h"
#include "media/UploadChoices.h"

using namespace zelvo;
using namespace zelvo::test;

// Drives the session part of a Model to the end of each asynchronous call and then compares three
// things: the state the model shows, the values left in the settings, and the requests the
// in-process site received. Replies are scripted per method and path before the call that needs
// them. Scripting a route again replaces its reply, which is how a test lets a session expire or a
// project list change half way. The last two tests leave the site out and bind QML to the one
// shared Model, so what one of them sets there is still set for the next.
class SessionTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before the first test, so that paths resolved through QStandardPaths lead to test
    // directories and not to the user's own configuration.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Two models share one settings object: the first finds neither key written by the test, the
    // second is built after both were and must show them.
    void firstLaunchHasDefaults()
    {
        Site site;
        Model m(&site.settings);
        QCOMPARE(m.session()->server(), QStringLiteral("https://tobrin.com"));
        QCOMPARE(m.session()->email(), QString());
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(m.film()->picked(), (std::set<int>{720, 1080}));
        QVERIFY(!m.session()->checked() && !m.session()->signedIn() && !m.busy() && !m.run()->running());
        QVERIFY(m.session()->api() == nullptr && m.session()->userValue().isNull() && m.run()->resultValue().isNull());
        QCOMPARE(m.session()->studioURL(), QUrl("https://tobrin.com/zelvo/studio"));

        site.settings.setValue("server", "https://films.example.org");
        // The leading space must survive loading: a stored address is shown as it is, and trimming
        // is left to sign-in.
        site.settings.setValue("email", " lin@example.com");
        Model again(&site.settings);
        QCOMPARE(again.session()->server(), QStringLiteral("https://films.example.org"));
        QCOMPARE(again.session()->email(), QStringLiteral(" lin@example.com"));
    }

    // loginAsync asks for the current account before it uses the password. When that answer
    // already names a creator, the login request is skipped, hence the check that no POST arrived.
    void stillValidCreatorSessionSignsInWithoutPassword()
    {
        Site site;
        site.creatorWithProjects(R"([{"id":"p1","title":"长夜","fps":24},{"id":"p2","title":"白昼","fps":25}])");
        auto m = site.model();
        m->session()->setEmail("lin@example.com");
        QCoro::waitFor(m->loginAsync("secret"));

        QVERIFY(m->session()->signedIn());
        QVERIFY(m->session()->checked());
        // Nothing was selected before, so the first project of the list is taken.
        QCOMPARE(m->film()->projectId(), QStringLiteral("p1"));
        QCOMPARE(m->session()->projectsValue().size(), 2);
        QCOMPARE(m->session()->userValue().toMap()["isCreator"].toBool(), true);
        QVERIFY(site.server->requests("POST", site.api("/account/login")).empty());
        QCOMPARE(m->error(), QString());
    }

    void accountsThatAreNotCreators_data()
    {
        QTest::addColumn<QString>("creator");
        QTest::newRow("pending") << "pending";
        // The empty string stands for an account whose creator value is null; the test turns it
        // into an isNull() check instead of comparing text.
        QTest::newRow("never applied") << "";
        QTest::newRow("rejected") << "rejected";
    }

    void accountsThatAreNotCreators()
    {
        QFETCH(QString, creator);
        Site site;
        // A null user means no session is left, which forces loginAsync on to the password
        // request.
        site.server->on("GET", site.api("/account/me"), Reply::json(200, R"({"user":null})"));
        site.server->on("POST", site.api("/account/login"), Reply::json(200, accountJson(creator.toStdString())));
        auto m = site.model();
        // Whitespace on both sides, with the ideographic space U+3000 at the end, so trimming only
        // ASCII blanks would not pass.
        m->session()->setEmail("\t lin@example.com\u3000");
        QCoro::waitFor(m->loginAsync("secret"));

        QVERIFY(!m->session()->signedIn());
        QVERIFY(m->session()->checked());
        QVariantMap user = m->session()->userValue().toMap();
        QCOMPARE(user["isCreator"].toBool(), false);
        QCOMPARE(user["creator"].isNull(), creator.isEmpty());
        if (!creator.isEmpty())
            QCOMPARE(user["creator"].toString(), creator);
        QCOMPARE(site.settings.value("email").toString(), QStringLiteral("lin@example.com"));
        QCOMPARE(m->session()->email(), QStringLiteral("\t lin@example.com\u3000")); // the field keeps what was typed
        auto sent = nlohmann::json::parse(site.server->requests("POST", site.api("/account/login")).at(0).body);
        // Comparing parsed JSON ignores key order but still fails on a missing or additional
        // field. The address must have been trimmed here too.
        QVERIFY2(sent == (nlohmann::json{{"email", "lin@example.com"}, {"password", "secret"}}), sent.dump().c_str());
        // Projects are requested for creators only; an account in one of these states must not
        // cause the request.
        QVERIFY(site.server->requests("GET", site.api("/projects")).empty());
    }

    // The stored address is replaced only once the site accepts the sign-in, so a refused attempt
    // leaves the earlier one for the next launch.
    void refusedSignInKeepsStoredEmail()
    {
        Site site;
        site.settings.setValue("email", "old@example.com");
        site.server->on("GET", site.api("/account/me"), Reply::json(200, R"({"user":null})"));
        site.server->on("POST", site.api("/account/login"), Reply::json(401, R"({"error":"邮箱或密码不对"})"));
        auto m = site.model();
        m->session()->setEmail("lin@example.com");
        QCoro::waitFor(m->loginAsync("wrong"));
        QCOMPARE(m->error(), QStringLiteral("邮箱或密码不对"));
        QVERIFY(!m->session()->signedIn() && m->session()->userValue().isNull() && !m->busy());
        QCOMPARE(site.settings.value("email").toString(), QStringLiteral("old@example.com"));
    }

    // Each half leaves out one value while the other is present. An address of blanks counts as
    // none, and the call must return before even the account check is sent.
    void signInIgnoredWithoutPasswordOrEmail()
    {
        Site site;
        auto m = site.model();
        m->session()->setEmail(" \t ");
        QCoro::waitFor(m->loginAsync("secret"));
        m->session()->setEmail("lin@example.com");
        QCoro::waitFor(m->loginAsync(""));
        QVERIFY(site.server->requests().empty());
        QVERIFY(!m->session()->checked());
    }

    void unauthorizedCheckSignsOut()
    {
        Site site;
        site.creatorWithProjects("[]");
        auto m = site.model();
        site.signIn(*m);
        QVERIFY(m->session()->signedIn());

        site.server->on("GET", site.api("/account/me"), Reply::json(401, R"({"error":"登录已过期"})"));
        // Created after the sign-in, so it counts only the changes made by connectAsync: one to
        // busy and one back, two in all.
        QSignalSpy busy(m.get(), &Model::busyChanged);
        QCoro::waitFor(m->connectAsync());
        QVERIFY(!m->session()->signedIn());
        QVERIFY(m->session()->userValue().isNull());
        QCOMPARE(m->error(), QStringLiteral("登录已过期"));
        QVERIFY(!m->busy());
        QCOMPARE(busy.count(), 2);
    }

    // Being signed in takes both the account and its project list. With the list failing, the
    // account stays visible and the check counts as done, but signedIn remains false.
    void projectListFailureKeepsTheAccount()
    {
        Site site;
        site.server->on("GET", site.api("/account/me"), Reply::json(200, meJson("approved")));
        site.server->on("GET", site.api("/projects"), Reply::json(500, ""));
        auto m = site.model();
        site.signIn(*m);
        QVERIFY(!m->session()->signedIn());
        QVERIFY(m->session()->checked());
        QCOMPARE(m->session()->userValue().toMap()["isCreator"].toBool(), true);
        // The empty body carries no error text, so the message is built from the status code; a
        // body with an error field is quoted instead.
        QCOMPARE(m->error(), QStringLiteral("服务器返回 500"));
    }

    void addressIsNormalisedAndStored()
    {
        Site site;
        site.server->on("GET", site.api("/account/me"), Reply::json(200, R"({"user":null})"));
        auto m = site.model();
        QString base = QString::fromStdString(site.server->base());
        // Blanks around it, no scheme, and a path with a query: connecting must reduce all this to
        // the site's base address, both in the field and in the settings.
        m->session()->setServer("  127.0.0.1:" + QString::number(site.server->port()) + "/some/path?q=1 ");
        QCoro::waitFor(m->connectAsync());
        QCOMPARE(m->session()->server(), base);
        QCOMPARE(site.settings.value("server").toString(), base);
        QFile onDisk(site.settings.fileName()); // on disk already, not only in memory
        QVERIFY(onDisk.open(QIODevice::ReadOnly));
        QVERIFY(onDisk.readAll().contains(("server=" + base).toUtf8()));
        // The site and the e-mail address are the user's alone.
        namespace fs = std::filesystem;
        const fs::path file = site.settings.fileName().toStdString();
        // Masking with perms::all leaves out the type-independent extra bits such as set-user-ID.
        // The equality then demands exactly 0600 for the file and, below, 0700 for its directory.
        QCOMPARE(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        QCOMPARE(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
        QCOMPARE(m->session()->apiValue().toMap()["base"].toString(), base);
        QVERIFY(m->session()->checked());
        // With a null user the account check is the only request; no project list follows.
        QCOMPARE(site.server->requests().size(), size_t(1));
    }

    void badAddressIsRefusedAndNotStored()
    {
        Site site;
        site.server->on("GET", site.api("/account/me"), Reply::json(200, R"({"user":null})"));
        auto m = site.model();
        // Connects once with a good address, so that there is a client and a stored value for the
        // bad one to leave untouched.
        QCoro::waitFor(m->connectAsync());
        auto api = m->session()->api();
        QString stored = site.settings.value("server").toString();

        m->session()->setServer("films");
        QCoro::waitFor(m->connectAsync());
        QCOMPARE(m->error(), QStringLiteral("网站地址不对，填域名就行，比如 tobrin.com"));
        QCOMPARE(site.settings.value("server").toString(), stored);
        QVERIFY(m->session()->api() == api);
        // The studio link follows the address in the field, not the client still in use, so it is
        // empty while the field does not parse.
        QCOMPARE(m->session()->studioURL(), QUrl());
        // Still the single request of the first connect: the refused address caused no traffic.
        QCOMPARE(site.server->requests().size(), size_t(1));
    }

    // Even a failed parse has to end with checked set, and the unusable stored address is neither
    // corrected nor erased.
    void storedAddressThatNeverParsedStillShowsTheForm()
    {
        Site site;
        site.settings.setValue("server", "ftp://files.example.org");
        Model m(&site.settings);
        QCoro::waitFor(m.connectAsync());
        QVERIFY(m.session()->checked());
        QVERIFY(!m.session()->signedIn());
        QCOMPARE(m.error(), QStringLiteral("网站地址不对，填域名就行，比如 tobrin.com"));
        QCOMPARE(site.settings.value("server").toString(), QStringLiteral("ftp://files.example.org"));
    }

    void projectSelectionIsKeptReplacedOrEmptied()
    {
        Site site;
        site.creatorWithProjects(R"([{"id":"p1","title":"一","fps":24},{"id":"p2","title":"二","fps":24}])");
        auto m = site.model();
        site.signIn(*m);
        m->film()->setProjectId("p2");
        // Signing out empties the list but keeps the selected id, which lets the next sign-in find
        // p2 again.
        QCoro::waitFor(m->logoutAsync());
        QVERIFY(m->session()->projectsValue().isEmpty());
        QCOMPARE(m->film()->projectId(), QStringLiteral("p2"));

        site.signIn(*m);
        QCOMPARE(m->film()->projectId(), QStringLiteral("p2")); // still listed: kept

        site.server->on("GET", site.api("/projects"), Reply::json(200, R"([{"id":"p3","title":"三","fps":30}])"));
        site.signIn(*m);
        QCOMPARE(m->film()->projectId(), QStringLiteral("p3")); // gone: the first listed

        site.server->on("GET", site.api("/projects"), Reply::json(200, "[]"));
        site.signIn(*m);
        QCOMPARE(m->film()->projectId(), QString());
        // An empty list is a valid answer and leaves the user signed in, unlike a list request
        // that fails.
        QVERIFY(m->session()->signedIn());
    }

    void newProjectIsCreatedAndSelected()
    {
        Site site;
        site.creatorWithProjects(R"([{"id":"p1","title":"一","fps":24}])");
        auto m = site.model();
        site.signIn(*m);
        site.server->on("POST", site.api("/projects"), Reply::json(200, R"({"id":"p9","title":" 新 ","fps":24})"));
        // The list now holds p9 as well, so a count of two proves that it was fetched again after
        // the creation.
        site.server->on("GET", site.api("/projects"),
                        Reply::json(200, R"([{"id":"p1","title":"一","fps":24},{"id":"p9","title":" 新 ","fps":24}])"));
        QCoro::waitFor(m->newProjectAsync(" 新 "));

        auto sent = nlohmann::json::parse(site.server->requests("POST", site.api("/projects")).at(0).body);
        // The title goes out untrimmed. No file is open to supply a frame rate, so the default of
        // 24 is sent.
        QVERIFY2(sent == (nlohmann::json{{"title", " 新 "}, {"fps", 24.0}}), sent.dump().c_str());
        // p1 was selected and is still listed, yet the new project takes over the selection.
        QCOMPARE(m->film()->projectId(), QStringLiteral("p9"));
        QCOMPARE(m->session()->projectsValue().size(), 2);
        QVERIFY(!m->busy());
    }

    // Rates are rounded to three decimals and only then held against 1 to 240: 0.9995 becomes 1.0
    // and passes, while 0.5 stays outside and falls back to 24.
    void newProjectFrameRate_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<double>("sent");
        QTest::newRow("film") << 23.976 << 23.976;
        QTest::newRow("NTSC 60") << 59.94006 << 59.94;
        QTest::newRow("rounds up") << 29.9996 << 30.0;
        QTest::newRow("lowest") << 0.9995 << 1.0;
        QTest::newRow("highest") << 240.0004 << 240.0;
        QTest::newRow("too slow") << 0.5 << 24.0;
        QTest::newRow("too fast") << 300.0 << 24.0;
        QTest::newRow("not a number") << std::nan("") << 24.0;
    }

    void newProjectFrameRate()
    {
        QFETCH(double, fps);
        QFETCH(double, sent);
        QCOMPARE(newProjectRate(fps), sent);
        // No rate at all gives the same fallback as an unusable one.
        QCOMPARE(newProjectRate(std::nullopt), 24.0);
    }

    // Without an earlier connect or sign-in there is no client, so the call must end without a
    // request and without staying busy.
    void newProjectWithoutClientIsIgnored()
    {
        Site site;
        auto m = site.model();
        QCoro::waitFor(m->newProjectAsync("片"));
        QVERIFY(site.server->requests().empty());
        QVERIFY(!m->busy());
    }

    void signOutWhileSiteIsUnreachable()
    {
        Site site;
        // Answers that end their connection, so that the server can stop at once.
        Reply me = Reply::json(200, meJson("approved"));
        Reply projects = Reply::json(200, R"([{"id":"p1","title":"一","fps":24}])");
        me.headers = projects.headers = {{"Connection", "close"}};
        site.server->on("GET", site.api("/account/me"), me);
        site.server->on("GET", site.api("/projects"), projects);
        auto m = site.model();
        site.signIn(*m);
        QVERIFY(m->session()->signedIn());
        // The pointer is empty from here on, so nothing below may go through site.server.
        site.server.reset(); // nothing listens on the port any more

        // The sign-out request cannot get through, but the local state must be cleared all the
        // same and no error shown.
        QCoro::waitFor(m->logoutAsync());
        QVERIFY(!m->session()->signedIn());
        QVERIFY(m->session()->userValue().isNull());
        QVERIFY(m->session()->projectsValue().isEmpty());
        QCOMPARE(m->film()->projectId(), QStringLiteral("p1"));
        QVERIFY(m->session()->api() != nullptr);
        QCOMPARE(m->error(), QString());
    }

    void sharedModelIsTheWindowsModel()
    {
        // As the application hands it over: the window's initial property `model`.
        QQmlApplicationEngine engine;
        // Has to precede loadData: the bindings read model.session while the object is created,
        // when the declared null must already be replaced.
        engine.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(Model::shared())}});
        engine.loadData("import QtQml\n"
                        "QtObject { property var model: null; property string server: model.session.server;"
                        " property int steps: model.run.steps.length; property var picked: model.film.picked }");
        // A document that fails to load leaves this list empty, and constFirst() below needs an
        // element.
        QCOMPARE(engine.rootObjects().size(), 1);
        QObject* view = engine.rootObjects().constFirst();
        QCOMPARE(view->property("model").value<QObject*>(), Model::shared());
        QCOMPARE(view->property("server").toString(), Model::shared()->session()->server());
        QCOMPARE(view->property("steps").toInt(), 1);
        // Set from C++ after loading, so the new value reaches the view only if the property
        // announces its change and the binding runs again.
        Model::shared()->session()->setServer("films.example.org");
        QCOMPARE(view->property("server").toString(), QStringLiteral("films.example.org"));
        // An engine may delete objects it owns, and the shared model has to outlive this one.
        QCOMPARE(QQmlEngine::objectOwnership(Model::shared()), QQmlEngine::CppOwnership);
    }

    // The model's objects by concern are types of the QML module the program
    // links, so a screen can declare them as typed required properties.
    void objectsAreTypedForQml()
    {
        Model* model = Model::shared();
        QQmlApplicationEngine engine;
        // The document declares these as required, so creation fails if one is absent or its type
        // does not match.
        engine.setInitialProperties({{"session", QVariant::fromValue(model->session())},
                                     {"film", QVariant::fromValue(model->film())},
                                     {"run", QVariant::fromValue(model->run())},
                                     {"resume", QVariant::fromValue(model->resume())},
                                     {"watch", QVariant::fromValue(model->watch())}});
        engine.loadData("import QtQml\nimport ZelvoUploader.Model\n"
                        "QtObject { required property Session session; required property FilmDraft film;"
                        " required property UploadRun run; required property UnfinishedUploads resume;"
                        " required property WatchedFolder watch;"
                        " property string server: session.server; property int steps: run.steps.length;"
                        " property var picked: film.picked; property string mismatch: resume.mismatch }");
        QCOMPARE(engine.rootObjects().size(), 1);
        QObject* view = engine.rootObjects().constFirst();
        // Compared with the model's present value, not a literal, because the shared model may
        // still carry the address set by the test before.
        QCOMPARE(view->property("server").toString(), model->session()->server());
        QCOMPARE(view->property("steps").toInt(), 1);
        // Two are the default picks, 720 and 1080; this holds only while no earlier test changes
        // the picks of the shared model.
        QCOMPARE(view->property("picked").toList().size(), 2);
        model->film()->setPicked({720});
        QCOMPARE(view->property("picked").toList().size(), 1);
    }
};

// Refers to the statically linked plugin so that the linker keeps it; the import of
// ZelvoUploader.Model above depends on its types being registered.
Q_IMPORT_QML_PLUGIN(ZelvoUploader_ModelPlugin)

QTEST_GUILESS_MAIN(SessionTest)
#include "SessionTest.moc"
