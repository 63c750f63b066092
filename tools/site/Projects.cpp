/*
 * Lists and creates projects for the signed-in creator, and finds one project for its owner. State
 * is read and changed under the store's mutex, while the request body is read without it. A new
 * project is added to the state and saved before the answer goes out.
 */
#include "Projects.h"

#include "Accounts.h"

namespace zelvo::site {

Json projectJson(const ProjectRec& p)
{
    return {{"id", p.id}, {"title", p.title}, {"fps", p.fps}};
}

ProjectRec& ownProject(State& state, const AccountRec& owner, const std::string& id)
{
    ProjectRec* p = isId(id) ? state.project(id) : nullptr;
    // Someone else's project looks exactly like a missing one.
    if (!p || p->owner != owner.id)
        throw Fail{404, "没有这个项目"};
    return *p;
}

void addProjectRoutes(Routes& routes, Store& store)
{
    routes.api("GET", "/projects", [&store](const httplib::Request& req, httplib::Response& res, Body&) {
        std::lock_guard lock(store.mutex);
        const AccountRec& me = requireCreator(store.state, req);
        Json list = Json::array();
        for (const auto& p : store.state.projects)
            if (p.owner == me.id)
                list.push_back(projectJson(p));
        sendJson(res, 200, list);
    });

    routes.api("POST", "/projects", [&store](const httplib::Request& req, httplib::Response& res, Body& body) {
        {
            // Turns strangers away before the body is read. The lock is then released so that a
            // slow sender does not block the store, which is why the creator is looked up again
            // below.
            std::lock_guard lock(store.mutex);
            requireCreator(store.state, req);
        }
        Json j = jsonObject(body);
        const std::string* given = stringField(j, "title");
        if (!given)
            throw Fail{400, "项目名称不能为空"};
        std::string title = *given;
        auto a = title.find_first_not_of(" \t\r\n");
        if (a == std::string::npos)
            throw Fail{400, "项目名称不能为空"};
        // "  Film \n" has its first kept character at 2 and its last at 5, so four characters are
        // taken: "Film".
        title = title.substr(a, title.find_last_not_of(" \t\r\n") - a + 1);
        // Counts bytes, not characters: 400 bytes hold 133 Chinese characters of three bytes each.
        if (title.size() > 400)
            throw Fail{400, "项目名称太长"};
        std::optional<double> fps = numberField(j, "fps");
        if (!fps || *fps <= 0 || *fps > 1000)
            throw Fail{400, "帧率不对"};
        std::lock_guard lock(store.mutex);
        const AccountRec& me = requireCreator(store.state, req);
        store.state.projects.push_back({newId(), me.id, title, *fps, 0, {}});
        store.save();
        sendJson(res, 200, projectJson(store.state.projects.back()));
    });
}

} // namespace zelvo::site
