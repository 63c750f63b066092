// A model on its own settings file and cookie jar, talking to an in-process
// site, with the upload's system activity counted instead of held.
#pragma once

#include <memory>
#include <string>

#include <QSettings>
#include <QString>

#include <qcoro/qcorotask.h>

#include "model/Model.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

namespace zelvo::test {

inline std::string accountJson(const std::string& creator, const std::string& name = "林一")
{
    std::string c = creator.empty() ? "null" : "\"" + creator + "\"";
    return R"({"id":"u1","email":"lin@example.com","name":")" + name + R"(","creator":)" + c + "}";
}

inline std::string meJson(const std::string& creator)
{
    return R"({"user":)" + accountJson(creator) + "}";
}

struct Site {
    TempDir dir;
    std::unique_ptr<TestServer> server = std::make_unique<TestServer>();
    QSettings settings{QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat};
    int activitiesBegun = 0;
    int activitiesEnded = 0;

    std::string api(const std::string& path) const { return "/api/zelvo" + path; }
    // Journals and work folders of this test alone.
    JournalStore journals() const { return JournalStore(dir / "state", dir / "cache"); }

    // A model whose site field already holds this server's address.
    std::unique_ptr<Model> model()
    {
        auto m = std::make_unique<Model>(&settings);
        ZelvoAPI::Options options;
        options.cookies = std::make_shared<CookieStore>((dir / "cookies.txt").string());
        options.retryBase = std::chrono::milliseconds(1);
        m->setApiOptions(options);
        m->setActivityFactory([this] {
            ++activitiesBegun;
            return std::shared_ptr<void>(nullptr, [this](void*) { ++activitiesEnded; });
        });
        m->session()->setServer(QString::fromStdString(server->base()));
        m->setJournalStore(journals());
        return m;
    }

    // The site of a signed-in creator with the given projects.
    void creatorWithProjects(const std::string& projectsJson)
    {
        server->on("GET", api("/account/me"), Reply::json(200, meJson("approved")));
        server->on("GET", api("/projects"), Reply::json(200, projectsJson));
    }

    // A creator whose project p1 takes a raw upload of any size in one part,
    // as version v7.
    void acceptUploads()
    {
        creatorWithProjects(R"([{"id":"p1","title":"长夜","fps":24}])");
        server->on("POST", api("/projects/p1/versions"),
                   Reply::json(200, R"({"versionId":"v7","uploadId":"up1","partSize":10000000})"));
        server->on("PUT", api("/projects/p1/versions/v7/part"), Reply::json(200, R"({"partNumber":1,"etag":"e1"})"));
        server->on("POST", api("/projects/p1/versions/v7/complete"), Reply::json(200, R"({"id":"v7","number":3})"));
        server->on("POST", api("/projects/p1/versions/v7/abort"), Reply::json(200, "{}"));
        server->on("PUT", api("/projects/p1/versions/v7/poster"), Reply::json(200, "{}"));
    }

    // Signs `m` in through the session check.
    void signIn(Model& m) { QCoro::waitFor(m.connectAsync()); }
};

} // namespace zelvo::test
