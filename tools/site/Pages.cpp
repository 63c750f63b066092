/*
 * Answers the browser routes for the studio, signing in, a version's page and its media files. The
 * studio and version handlers look up their records under the store's mutex, build a body with the
 * string helpers and hand it to sendPage, which wraps it and sets the headers. The media links
 * written by versionBody come back as requests to the media route, so mediaUrl and that route's
 * pattern and name checks have to change together. The media handler holds the mutex only for the
 * lookup and sends the file after releasing it.
 */
#include "Pages.h"

#include "Accounts.h"
#include "FileServe.h"
#include "Html.h"
#include "Uploads.h"

namespace zelvo::site {

namespace {

// The style block written by htmlPage needs 'unsafe-inline' for styles. Everything else, videos
// and posters included, may load only from this site, and inline scripts do not run. no-store
// keeps a creator's studio out of caches.
void sendPage(httplib::Response& res, int status, const std::string& title, const std::string& body)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Security-Policy", "default-src 'self'; style-src 'unsafe-inline'");
    res.set_content(htmlPage(title, body), "text/html; charset=utf-8");
}

// `what` is "main", "poster", or "q" followed by a quality, as in "q720"; the media route answers
// other names with a 404.
std::string mediaUrl(const ProjectRec& p, const VersionRec& v, const std::string& what)
{
    return "/zelvo/media/" + p.id + "/" + v.id + "/" + what;
}

std::string versionUrl(const ProjectRec& p, const VersionRec& v)
{
    return "/zelvo/p/" + p.id + "?v=" + v.id;
}

std::string versionTitle(const VersionRec& v)
{
    return "第 " + std::to_string(v.number) + " 版 · " + v.name;
}

std::string signInForm(const std::string& note)
{
    std::string body = "<h1>工作室</h1>\n";
    if (!note.empty())
        body += "<p class=\"error\">" + escapeHtml(note) + "</p>\n";
    body += R"(<form method="post" action="/zelvo/login">
<p><label>邮箱 <input type="email" name="email" autocomplete="username" required></label></p>
<p><label>密码 <input type="password" name="password" autocomplete="current-password" required></label></p>
<p><button type="submit">登录</button></p>
</form>
)";
    return body;
}

std::string studioBody(const State& state, const AccountRec& me)
{
    std::string body = "<h1>" + escapeHtml(me.name) + " 的工作室</h1>\n";
    bool any = false;
    for (const auto& p : state.projects) {
        if (p.owner != me.id)
            continue;
        any = true;
        body += "<section class=\"project\"><h2>" + escapeHtml(p.title) + "</h2>\n<ul>\n";
        bool versions = false;
        // Walks the list from its end, so the last version comes first. Versions that are not
        // ready are left out, and a project with no other versions gets the "no versions yet"
        // line.
        for (auto it = p.versions.rbegin(); it != p.versions.rend(); ++it) {
            if (!it->ready())
                continue;
            versions = true;
            body += "<li><a href=\"" + escapeHtml(versionUrl(p, *it)) + "\">" + escapeHtml(versionTitle(*it)) +
                    "</a></li>\n";
        }
        if (!versions)
            body += "<li class=\"muted\">还没有版本</li>\n";
        body += "</ul></section>\n";
    }
    if (!any)
        body += "<p class=\"muted\">还没有项目。用栎映台上传新建一个项目吧。</p>\n";
    return body;
}

std::string versionBody(const ProjectRec& p, const VersionRec& v)
{
    std::string body = "<h1>" + escapeHtml(p.title) + "</h1>\n<h2>" + escapeHtml(versionTitle(v)) + "</h2>\n";
    body += "<video id=\"main\" controls preload=\"metadata\"";
    if (v.hasPoster)
        body += " poster=\"" + escapeHtml(mediaUrl(p, v, "poster")) + "\"";
    body += " src=\"" + escapeHtml(mediaUrl(p, v, "main")) + "\"></video>\n";
    // Goes from the largest quality down. A ready entry with key 720, width 1280 and height 720
    // gets the heading "720p · 1280×720" and a source ending in "q720"; when the width or height
    // is not above zero the heading is just "720p".
    for (auto it = v.renditions.rbegin(); it != v.renditions.rend(); ++it) {
        if (!it->second.ready)
            continue;
        std::string q = std::to_string(it->first);
        const RenditionRec& r = it->second;
        std::string w = std::to_string(r.width), h = std::to_string(r.height);
        std::string heading = q + "p";
        if (r.width > 0 && r.height > 0)
            heading += " · " + w + "×" + h;
        body += "<h3>" + heading + "</h3>\n<video data-quality=\"" + q + "\" data-width=\"" + w + "\" data-height=\"" +
                h + "\" controls preload=\"metadata\" src=\"" + escapeHtml(mediaUrl(p, v, "q" + q)) + "\"></video>\n";
    }
    body += "<p><a href=\"/zelvo/studio\">回到工作室</a></p>\n";
    return body;
}

} // namespace

void addPageRoutes(Routes& routes, Store& store)
{
    routes.page("GET", "/zelvo/studio", [&store](const httplib::Request& req, httplib::Response& res, Body&) {
        // Held until the page is built, because both the account behind `me` and the projects are
        // read from the shared state on the way.
        std::lock_guard lock(store.mutex);
        const AccountRec* me = pageAccount(store.state, req);
        if (!me) {
            sendPage(res, 401, "工作室", signInForm(""));
            return;
        }
        sendPage(res, 200, "工作室", studioBody(store.state, *me));
    });

    // Signing in from the browser, which does not share the uploader's cookies.
    routes.page("POST", "/zelvo/login", [&store](const httplib::Request& req, httplib::Response& res, Body& body) {
        // Another site's page must not sign a visitor in here.
        std::string origin = req.get_header_value("Origin");
        if (!origin.empty() && origin != "http://" + req.get_header_value("Host"))
            throw Fail{403, "请从栎映台自己的页面登录"};
        httplib::Params form;
        // Matches only the start of the header, so a "; charset=utf-8" after the type is accepted.
        // With another type the form stays empty, and both fields reach signIn as empty strings.
        if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
            httplib::detail::parse_query_text(body.text(64 * 1024), form);
        auto field = [&form](const char* key) {
            auto it = form.find(key);
            return it == form.end() ? std::string() : it->second;
        };
        auto in = signIn(store, field("email"), field("password"));
        if (!in) {
            sendPage(res, 401, "工作室", signInForm("邮箱或密码不对"));
            return;
        }
        res.set_header("Set-Cookie", in->setCookie);
        // 303 makes the browser fetch the studio with GET, so reloading that page does not send
        // the password again.
        res.set_redirect("/zelvo/studio", 303);
    });

    // Version pages are open to anyone who has the link, like a shared
    // screening link: the ids are long random numbers.
    routes.page("GET", R"(/zelvo/p/([^/]+))", [&store](const httplib::Request& req, httplib::Response& res, Body&) {
        std::lock_guard lock(store.mutex);
        std::string pid = req.matches[1];
        ProjectRec* p = isId(pid) ? store.state.project(pid) : nullptr;
        const VersionRec* v = nullptr;
        if (p) {
            std::string vid = req.get_param_value("v");
            // Without a `v` parameter the last ready version in the list is shown: with versions 1
            // and 2 ready and 3 not, that is 2. A `v` that is malformed or unknown does not fall
            // back to it but ends in the 404 below.
            if (vid.empty()) {
                for (const auto& x : p->versions)
                    if (x.ready())
                        v = &x;
            } else if (isId(vid)) {
                v = p->version(vid);
            }
        }
        // A missing project, an unknown version and one that is not ready yet get the same answer.
        if (!v || !v->ready()) {
            sendPage(res, 404, "没有找到", "<h1>没有这个版本</h1>\n<p>链接可能不完整，或者这个版本已经不在了。</p>\n");
            return;
        }
        sendPage(res, 200, p->title, versionBody(*p, *v));
    });

    routes.page("GET", R"(/zelvo/media/([^/]+)/([^/]+)/([a-z0-9]+))",
                [&store](const httplib::Request& req, httplib::Response& res, Body&) {
                    std::string pid = req.matches[1], vid = req.matches[2], what = req.matches[3];
                    std::filesystem::path file;
                    std::string type;
                    {
                        // The path and type are copied out under the lock, so a long video
                        // download does not keep other requests from the store.
                        std::lock_guard lock(store.mutex);
                        ProjectRec* p = isId(pid) ? store.state.project(pid) : nullptr;
                        VersionRec* v = p && isId(vid) ? p->version(vid) : nullptr;
                        if (v && v->ready()) {
                            std::filesystem::path dir = store.mediaDir(pid, vid);
                            if (what == "main") {
                                file = dir / ("main." + v->ext);
                                type = v->type;
                            } else if (what == "poster" && v->hasPoster) {
                                file = dir / "poster.jpg";
                                type = "image/jpeg";
                            } else if (what.size() > 1 && what[0] == 'q' && what.size() <= 7 &&
                                       what.find_first_not_of("0123456789", 1) == std::string::npos) {
                                // "q720" looks up key 720 and names the file "q720.mp4". The
                                // length limit of 7 leaves at most six digits after the "q", so
                                // stoll can neither overflow nor meet a non-digit.
                                auto it = v->renditions.find(std::stoll(what.substr(1)));
                                if (it != v->renditions.end() && it->second.ready) {
                                    file = dir / (what + ".mp4");
                                    type = "video/mp4";
                                }
                            }
                        }
                    }
                    // An empty path means that the lookup matched nothing; it and a file that
                    // cannot be opened give the same 404.
                    if (file.empty() || !serveFile(res, file, type))
                        throw Fail{404, "没有这个文件"};
                });
}

} // namespace zelvo::site
