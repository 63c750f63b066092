/*
 * Takes an upload from its start request through its parts to a complete, which publishes the
 * file, or an abort, which drops it. The records live in the store's state under its mutex;
 * OpenUploads adds the open part files, the ids being completed (busy) and the trash. Request
 * bodies are read, and parts written and published, without that lock, so a handler that takes it
 * again must look its records up afresh. dropStaleUploads ends abandoned uploads in the same way
 * as an abort.
 */
#include "Uploads.h"

#include <sys/stat.h>

#include <ctime>
#include <limits>
#include <memory>
#include <set>

#include "Accounts.h"
#include "AtomicFile.h"
#include "Crypto.h"
#include "PartFiles.h"
#include "Projects.h"

namespace zelvo::site {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t maxParts = 99999; // five digits in the part query
constexpr std::int64_t maxPosterBytes = 16 * 1024 * 1024;

// Which resource a request names: a version's main file or one rendition.
struct Target {
    // Both ids are raw text from the path until ownProject and ownVersion have looked them up.
    std::string projectId;
    std::string versionId;
    // 0 stands for the main file.
    std::int64_t quality = 0;
};

// Gives each quality one spelling: "720" is 720, while "0720" and "0" answer 404. So a path can
// never name quality 0, which is kept for the main file. The length limit keeps stoll within
// range.
std::int64_t parseQuality(const std::string& s)
{
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos || s[0] == '0')
        throw Fail{404, "没有这个清晰度"};
    return std::stoll(s);
}

Target target(const httplib::Request& req)
{
    Target t{req.matches[1], req.matches[2], 0};
    // Patterns without a rendition group yield fewer matches, and the optional group may be
    // unmatched; both leave quality at 0.
    if (req.matches.size() > 3 && req.matches[3].matched)
        t.quality = parseQuality(req.matches[3]);
    return t;
}

// With the store locked: the caller's version named by the request.
VersionRec& ownVersion(State& state, const AccountRec& me, const Target& t)
{
    ProjectRec& p = ownProject(state, me, t.projectId);
    // A malformed id gets the same answer as an unknown one. The reference returned leads into the
    // project's vector and holds while the lock is held and no version is added or erased.
    VersionRec* v = isId(t.versionId) ? p.version(t.versionId) : nullptr;
    if (!v)
        throw Fail{404, "没有这个版本"};
    return *v;
}

// Call with the store locked, as it reads both the uploads and busy. The upload must belong to
// exactly the version and quality in the path; an id from elsewhere answers like an unknown one.
// Passing isUploadId here is also what lets callers use the id as a folder name.
UploadRec& openUpload(State& state, const OpenUploads& open, const std::string& uploadId, const Target& t)
{
    auto it = isUploadId(uploadId) ? state.uploads.find(uploadId) : state.uploads.end();
    if (it == state.uploads.end() || it->second.projectId != t.projectId || it->second.versionId != t.versionId ||
        it->second.quality != t.quality)
        throw Fail{404, "没有这个上传，可能已经取消"};
    if (open.busy.count(uploadId))
        throw Fail{409, "这个上传正在完成或取消"};
    return it->second;
}

std::int64_t nowSeconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// With the store locked: forgets the upload, and the version too when the
// upload was its main file and it never completed. The caller then calls
// `removeUploadFiles`.
void forgetUpload(Store& store, const std::string& uploadId)
{
    auto it = store.state.uploads.find(uploadId);
    if (it == store.state.uploads.end())
        return;
    // Copied, because the erase destroys the record and its ids are still needed below.
    UploadRec u = it->second;
    store.state.uploads.erase(it);
    ProjectRec* p = store.state.project(u.projectId);
    VersionRec* v = p ? p->version(u.versionId) : nullptr;
    if (!u.quality && v && !v->ready()) {
        // The version never came to be: forget it and whatever it had.
        std::erase_if(p->versions, [&](const VersionRec& x) { return x.id == u.versionId; });
        // No upload record may stay behind that names a version which is gone.
        std::erase_if(store.state.uploads, [&](const auto& x) { return x.second.versionId == u.versionId; });
        std::error_code ec;
        // There may be a poster already, since putPoster does not wait for the main file.
        fs::remove_all(store.mediaDir(u.projectId, u.versionId), ec);
    }
}

// Without the store's lock: stops any write still under way, then removes
// the upload's bytes.
void removeUploadFiles(Store& store, OpenUploads& open, const std::string& uploadId)
{
    open.files.get(uploadId, store.uploadDir(uploadId), 1)->close();
    open.files.forget(uploadId);
    open.trash.discard(store.uploadDir(uploadId));
}

// Changes ASCII letters only, whatever the locale; the bytes of other characters pass through
// untouched.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// What a completion is known by: its part numbers and etags, in order.
std::string partsDigest(const std::vector<ListedPart>& parts)
{
    Sha256 h;
    for (const ListedPart& p : parts) {
        // Part 1 with etag "abc" adds "1 3 abc" and a line break. The length in front keeps an
        // etag that contains spaces or line breaks from passing for several parts.
        std::string line = std::to_string(p.number) + " " + std::to_string(p.etag.size()) + " " + p.etag + "\n";
        h.add(line.data(), line.size());
    }
    return h.hex();
}

// The answer to a completed upload's complete, the first time and again.
Json completedAnswer(const VersionRec& v, std::int64_t quality)
{
    if (!quality)
        return {{"id", v.id}, {"number", v.number}};
    // A repeated complete reads the current record, so the rendition has to be looked up again and
    // may be missing.
    auto r = v.renditions.find(quality);
    if (r == v.renditions.end())
        throw Fail{404, "没有这个清晰度"};
    return {{"quality", quality}, {"width", r->second.width}, {"height", r->second.height}};
}

// The reference leads into `j`, which must outlive it; the callers copy it.
const std::string& uploadIdOf(const Json& j)
{
    const std::string* id = stringField(j, "uploadId");
    if (!id)
        throw Fail{400, "请求缺少 uploadId"};
    return *id;
}

} // namespace

// The name decides first: "Clip.MOV" gives "mov". With no dot, nothing after it, more than 8
// characters or anything but letters and digits, the type decides, and "mp4" is the fallback. The
// result becomes part of the file name main.<ext>, hence the narrow alphabet.
std::string mainExtension(const std::string& name, const std::string& type)
{
    auto dot = name.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = lower(name.substr(dot + 1));
        if (!ext.empty() && ext.size() <= 8 &&
            ext.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos)
            return ext;
    }
    if (type == "video/quicktime")
        return "mov";
    if (type == "video/x-m4v")
        return "m4v";
    return "mp4";
}

// The stored type follows from the extension, not from what the client sent: "clip.webm" is kept
// as application/octet-stream even if the request said otherwise.
std::string mediaTypeFor(const std::string& ext)
{
    if (ext == "mov")
        return "video/quicktime";
    if (ext == "m4v")
        return "video/x-m4v";
    if (ext == "mp4")
        return "video/mp4";
    return "application/octet-stream";
}

namespace {

// The limits a new upload is held to.
struct UploadLimits {
    // Copied into each upload's record, so an open upload keeps the size it was told at its start.
    std::int64_t partSize;
    std::int64_t maxSize;
};

void startVersion(Store& store, const UploadLimits& limits, const httplib::Request& req, httplib::Response& res,
                  Body& body)
{
    // Read before the lock is taken, so a slow client holds up nobody else.
    Json j = jsonObject(body);
    std::lock_guard lock(store.mutex);
    // The session is looked up again here: the handler needs the account, and the session may have
    // ended while the body came in.
    ProjectRec& p = ownProject(store.state, requireCreator(store.state, req), req.matches[1]);
    const std::string* name = stringField(j, "name");
    if (!name || name->empty())
        throw Fail{400, "版本名称不能为空"};
    if (name->size() > 1000)
        throw Fail{400, "版本名称太长"};
    const std::string* type = stringField(j, "type");
    if (!type)
        throw Fail{400, "请求缺少 type"};
    std::optional<double> duration = numberField(j, "duration");
    if (!duration || *duration < 0)
        throw Fail{400, "请求缺少 duration"};
    // Filled in as a local record: intField may still refuse a value, and then the state has not
    // been touched.
    VersionRec v;
    v.id = newId();
    v.name = *name;
    v.size = intField(j, "size", 0, limits.maxSize);
    v.width = intField(j, "width", 0, 100000);
    v.height = intField(j, "height", 0, 100000);
    v.duration = *duration;
    v.ext = mainExtension(v.name, *type);
    v.type = mediaTypeFor(v.ext);
    // Quality 0 marks this as the main file's upload. The version is listed right away, but its
    // number stays 0, so it is not ready until complete() has run.
    UploadRec u{newUploadId(), p.id, v.id, 0, v.size, limits.partSize, v.width, v.height, nowSeconds()};
    p.versions.push_back(v);
    store.state.uploads[u.id] = u;
    store.save();
    sendJson(res, 200, Json{{"versionId", v.id}, {"uploadId", u.id}, {"partSize", limits.partSize}});
}

void startRendition(Store& store, const UploadLimits& limits, const httplib::Request& req, httplib::Response& res,
                    Body& body)
{
    Json j = jsonObject(body);
    std::lock_guard lock(store.mutex);
    VersionRec& v = ownVersion(store.state, requireCreator(store.state, req), target(req));
    // Renditions wait for the main file, so a version that forgetUpload may still remove has no
    // rendition uploads.
    if (!v.ready())
        throw Fail{409, "版本还没有上传完"};
    // Starts at 1 because 0 means the main file.
    std::int64_t q = intField(j, "quality", 1, 99999);
    std::int64_t size = intField(j, "size", 0, limits.maxSize);
    std::int64_t width = intField(j, "width", 0, 100000);
    std::int64_t height = intField(j, "height", 0, 100000);
    UploadRec u{newUploadId(), req.matches[1], v.id, q, size, limits.partSize, width, height, nowSeconds()};
    store.state.uploads[u.id] = u;
    store.save();
    sendJson(res, 200, Json{{"uploadId", u.id}, {"partSize", limits.partSize}});
}

void putPart(Store& store, OpenUploads& open, const httplib::Request& req, httplib::Response& res, Body& body)
{
    Target t = target(req);
    std::string uploadId = req.get_param_value("uploadId");
    std::string partText = req.get_param_value("part");
    std::int64_t n = 0;
    // The length is checked before stoll, so the number cannot overflow. "00007" is part 7; "0"
    // and "00000" are refused.
    if (partText.empty() || partText.size() > 5 || partText.find_first_not_of("0123456789") != std::string::npos ||
        (n = std::stoll(partText)) < 1 || n > maxParts)
        throw Fail{400, "分片编号不对"};
    std::int64_t limit = 0;
    {
        std::lock_guard lock(store.mutex);
        // Called for its checks alone; the version itself is not needed.
        ownVersion(store.state, requireCreator(store.state, req), t);
        limit = openUpload(store.state, open, uploadId, t).partSize;
    }
    fs::path dir = store.uploadDir(uploadId);
    // Runs without the lock, so parts of this and other uploads can arrive side by side.
    std::string etag = open.files.get(uploadId, dir, limit)->writePart(body, n);
    std::lock_guard lock(store.mutex);
    // An abort that came in meanwhile has the last word.
    if (!store.state.uploads.count(uploadId)) {
        // The part may have been written after the folder was moved away, so whatever is there is
        // discarded once more; a missing folder is no error.
        open.trash.discard(dir);
        throw Fail{404, "没有这个上传，可能已经取消"};
    }
    sendJson(res, 200, Json{{"partNumber", n}, {"etag", etag}});
}

// Works in three phases: check and mark busy under the lock, publish the file without it, then
// record the result under it again.
void complete(Store& store, OpenUploads& open, const httplib::Request& req, httplib::Response& res, Body& body)
{
    Json j = jsonObject(body);
    Target t = target(req);
    std::string uploadId = uploadIdOf(j);
    if (!j.contains("parts") || !j["parts"].is_array())
        throw Fail{400, "请求缺少 parts"};
    std::vector<ListedPart> parts;
    for (const Json& p : j["parts"]) {
        // The etag is looked for in objects only; any other list entry leaves a null pointer and
        // answers 400.
        const std::string* etag = p.is_object() ? stringField(p, "etag") : nullptr;
        if (!etag || !p.contains("partNumber") || !p["partNumber"].is_number_integer())
            throw Fail{400, "分片列表格式不对"};
        parts.push_back({p["partNumber"].get<std::int64_t>(), *etag});
    }
    const std::string digest = partsDigest(parts);
    UploadRec u;
    fs::path dest;
    {
        std::lock_guard lock(store.mutex);
        VersionRec& v = ownVersion(store.state, requireCreator(store.state, req), t);
        // Looked up before openUpload, because a finished upload has left the uploads map and
        // would answer 404 there. Project, version and quality must all match, so the id does not
        // work under another path.
        auto done = store.state.finished.find(uploadId);
        if (done != store.state.finished.end() && done->second.projectId == t.projectId &&
            done->second.versionId == t.versionId && done->second.quality == t.quality) {
            // The same complete again: its first answer got lost on the way.
            if (done->second.parts != digest)
                throw Fail{409, "这个上传已经完成，分片列表和完成时的不一样"};
            sendJson(res, 200, completedAnswer(v, t.quality));
            return;
        }
        // A copy, since the record is used after the lock is released.
        u = openUpload(store.state, open, uploadId, t);
        dest = store.mediaDir(t.projectId, t.versionId) /
               (t.quality ? "q" + std::to_string(t.quality) + ".mp4" : "main." + v.ext);
        // Set under the same lock as the check in openUpload, so of two completes arriving
        // together one goes on and the other gets 409. While the id is here, new parts and aborts
        // are refused and dropStaleUploads passes it by.
        open.busy.insert(uploadId);
    }
    auto file = open.files.get(uploadId, store.uploadDir(uploadId), u.partSize);
    // Closed before publishing, so that no late part changes the bytes being published.
    file->close();
    try {
        file->publish(parts, u.size, dest);
    } catch (...) {
        // Reopened before busy is cleared, so a part let in again finds the file open. The
        // upload's record is still there, so the client can send what is missing and complete
        // again.
        file->reopen();
        std::lock_guard lock(store.mutex);
        open.busy.erase(uploadId);
        throw;
    }
    open.files.forget(uploadId);
    std::lock_guard lock(store.mutex);
    open.busy.erase(uploadId);
    store.state.uploads.erase(uploadId);
    // Searched for again: the lock was free during publishing, and the earlier reference may no
    // longer hold.
    ProjectRec* p = store.state.project(t.projectId);
    VersionRec* v = p ? p->version(t.versionId) : nullptr;
    if (!v)
        throw Fail{404, "没有这个版本"};
    // A rendition replaces an earlier one of the same quality. A main file takes the project's
    // next number, so numbers follow the order of completion, not of starting: with lastNumber at
    // 4 it becomes 5, and an abandoned upload uses up none.
    if (t.quality)
        v->renditions[t.quality] = {t.quality, u.width, u.height, u.size, true};
    else
        v->number = ++p->lastNumber;
    // Goes into the same save as the removal from uploads, so the file on disk never lists the
    // upload as both open and finished.
    store.state.finished[uploadId] = {t.projectId, t.versionId, t.quality, digest, nowSeconds()};
    Json answer = completedAnswer(*v, t.quality);
    store.save();
    // Comes after the save, so state.json does not list an upload whose folder is already thrown
    // away.
    open.trash.discard(store.uploadDir(uploadId));
    sendJson(res, 200, answer);
}

void abortUpload(Store& store, OpenUploads& open, const httplib::Request& req, httplib::Response& res, Body& body)
{
    Json j = jsonObject(body);
    Target t = target(req);
    std::string uploadId = uploadIdOf(j);
    {
        std::lock_guard lock(store.mutex);
        ownVersion(store.state, requireCreator(store.state, req), t);
        // Called for its refusals: 404 for an unknown or already aborted upload, 409 while a
        // complete is publishing it.
        openUpload(store.state, open, uploadId, t);
        forgetUpload(store, uploadId);
        // Saved before the files go: if the process ends in between, a folder without a record is
        // left, not a record without its bytes.
        store.save();
    }
    removeUploadFiles(store, open, uploadId);
    sendJson(res, 200, Json::object());
}

void putPoster(Store& store, const httplib::Request& req, httplib::Response& res, Body& body)
{
    // A body announced as too long is refused before any of it is read; one that announces no
    // length meets the same limit in text().
    if (auto length = body.declaredLength(); length && *length > maxPosterBytes)
        throw Fail{413, "封面图片太大"};
    const std::string& jpeg = body.text(maxPosterBytes);
    // A JPEG begins with the bytes FF D8 FF. The size is tested first so that a shorter body is
    // not indexed past its end.
    if (jpeg.size() < 3 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8 ||
        static_cast<unsigned char>(jpeg[2]) != 0xFF)
        throw Fail{400, "封面不是 JPEG 图片"};
    std::lock_guard lock(store.mutex);
    Target t = target(req);
    VersionRec& v = ownVersion(store.state, requireCreator(store.state, req), t);
    fs::path dir = store.mediaDir(t.projectId, t.versionId);
    // Before the main file is complete the media folder may not exist yet.
    fs::create_directories(dir);
    writeAtomically(dir / "poster.jpg", jpeg);
    // Set once the file is in place, so a failed write leaves the flag as it was.
    v.hasPoster = true;
    store.save();
    sendJson(res, 200, Json::object());
}

} // namespace

void addUploadRoutes(Routes& routes, Store& store, OpenUploads& open, std::int64_t partSize)
{
    // The largest size is what maxParts full parts can hold: parts of 1000000 bytes allow
    // 99999000000. The division tests for overflow before the product is formed.
    const UploadLimits limits{partSize, partSize > std::numeric_limits<std::int64_t>::max() / maxParts
                                            ? std::numeric_limits<std::int64_t>::max()
                                            : partSize * maxParts};
    const std::string version = R"(/projects/([^/]+)/versions/([^/]+))";
    // One pattern serves both kinds: without the /renditions/<quality> piece the third group stays
    // unmatched and target() reads it as the main file.
    const std::string upload = version + R"((?:/renditions/([^/]+))?)";
    using Req = const httplib::Request&;
    using Res = httplib::Response&;

    // `limits` is copied into the handlers because it ends with this function; `store` and `open`
    // are captured by reference and must outlive the routes.
    routes.api("POST", R"(/projects/([^/]+)/versions)",
               [&store, limits](Req req, Res res, Body& body) { startVersion(store, limits, req, res, body); });
    routes.api("POST", version + "/renditions",
               [&store, limits](Req req, Res res, Body& body) { startRendition(store, limits, req, res, body); });
    routes.api("PUT", upload + "/part",
               [&store, &open](Req req, Res res, Body& body) { putPart(store, open, req, res, body); });
    routes.api("POST", upload + "/complete",
               [&store, &open](Req req, Res res, Body& body) { complete(store, open, req, res, body); });
    routes.api("POST", upload + "/abort",
               [&store, &open](Req req, Res res, Body& body) { abortUpload(store, open, req, res, body); });
    routes.api("PUT", version + "/poster",
               [&store](Req req, Res res, Body& body) { putPoster(store, req, res, body); });
}

int dropStaleUploads(Store& store, OpenUploads& open, std::int64_t maxAgeSeconds)
{
    // The ids are collected first, as forgetUpload erases from the map that the loop walks.
    std::vector<std::string> stale;
    {
        std::lock_guard lock(store.mutex);
        const std::int64_t now = nowSeconds();
        for (const auto& [id, u] : store.state.uploads) {
            if (open.busy.count(id))
                continue;
            // Every part written moves the data file's time.
            std::int64_t last = u.started;
            struct stat st {};
            // Before the first part there may be no data file; then the start time alone counts.
            if (::stat((store.uploadDir(id) / "data").c_str(), &st) == 0)
                last = std::max<std::int64_t>(last, st.st_mtim.tv_sec);
            // Started at 1000 and last written at 5000, an upload with a maximum age of 3600 is
            // dropped from 8600 on.
            if (now - last >= maxAgeSeconds)
                stale.push_back(id);
        }
        for (const auto& id : stale)
            forgetUpload(store, id);
        // A client that lost a complete's answer may come back as late as
        // one with an unfinished upload.
        std::size_t answers = std::erase_if(store.state.finished,
                                            [&](const auto& f) { return now - f.second.finished >= maxAgeSeconds; });
        // The file is rewritten only when something was dropped, not on each sweep.
        if (!stale.empty() || answers)
            store.save();
    }
    // Done after the lock is released, as removeUploadFiles requires. A part still being written
    // then finds its record gone and answers 404.
    for (const auto& id : stale)
        removeUploadFiles(store, open, id);
    return static_cast<int>(stale.size());
}

} // namespace zelvo::site
