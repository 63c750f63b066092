/*
 * Serves the release manifest and the zip archives from one folder. The manifest's route is added
 * first, because the archive pattern matches its path too and would refuse it for not ending in
 * ".zip". Handlers keep their own copy of the folder's path.
 */
#include "Releases.h"

#include "FileServe.h"

namespace zelvo::site {

bool isArchiveName(const std::string& name)
{
    // The length check comes first so that size() - 4 cannot wrap around; the shortest name
    // accepted is like "a.zip".
    if (name.size() < 5 || name.size() > 200 || name[0] == '.' || name.compare(name.size() - 4, 4, ".zip") != 0)
        return false;
    return name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
           std::string::npos;
}

void addReleaseRoutes(Routes& routes, const std::filesystem::path& dir)
{
    routes.page("GET", "/zelvo-app/latest.json", [dir](const httplib::Request&, httplib::Response& res, Body&) {
        if (!serveFile(res, dir / "latest.json", "application/json"))
            sendError(res, 404, "还没有发布的版本");
        res.set_header("Cache-Control", "no-store");
    });
    routes.page("GET", R"(/zelvo-app/([^/]+))", [dir](const httplib::Request& req, httplib::Response& res, Body&) {
        std::string name = req.matches[1];
        // Only plain files directly in the folder: no links leading out of it.
        std::error_code ec;
        // symlink_status looks at the link itself, so a link is not taken for the regular file it
        // points to.
        auto st = std::filesystem::symlink_status(dir / name, ec);
        if (!isArchiveName(name) || ec || !std::filesystem::is_regular_file(st) ||
            !serveFile(res, dir / name, "application/zip"))
            throw Fail{404, "没有这个文件"};
    });
}

} // namespace zelvo::site
