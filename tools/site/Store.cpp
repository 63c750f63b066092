/*
 * Keeps the site's state as one JSON document on disk and makes and checks the ids that name its
 * files and folders. The constructor sets up the folders and loads state.json through stateFrom;
 * from then on memory leads, and save() writes the whole of it back through toJson. The two
 * directions must agree on the key names, so a new field needs a line in both, and a default on
 * loading if files without it are still to be read.
 */
#include "Store.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <stdexcept>

#include "AtomicFile.h"
#include "Crypto.h"

namespace zelvo::site {

using nlohmann::json;

namespace {

// The renditions map is written as an array; its key is not lost, as each entry carries it as
// "quality".
json toJson(const VersionRec& v)
{
    json r = json::array();
    for (const auto& [q, x] : v.renditions)
        r.push_back({{"quality", q}, {"width", x.width}, {"height", x.height}, {"size", x.size}, {"ready", x.ready}});
    return {{"id", v.id},         {"name", v.name},           {"type", v.type},   {"ext", v.ext},
            {"size", v.size},     {"duration", v.duration},   {"width", v.width}, {"height", v.height},
            {"number", v.number}, {"hasPoster", v.hasPoster}, {"renditions", r}};
}

// at() throws when a key is missing and the conversions throw on a wrong type. Both are
// json::exception, which the Store constructor reports as a damaged file.
VersionRec versionFrom(const json& j)
{
    VersionRec v;
    v.id = j.at("id");
    v.name = j.at("name");
    v.type = j.at("type");
    v.ext = j.at("ext");
    v.size = j.at("size");
    v.duration = j.at("duration");
    v.width = j.at("width");
    v.height = j.at("height");
    v.number = j.at("number");
    v.hasPoster = j.at("hasPoster");
    // The quality serves twice, as the map key and inside the record; of two entries with the same
    // quality the later one wins.
    for (const auto& r : j.at("renditions"))
        v.renditions[r.at("quality")] = {r.at("quality"), r.at("width"), r.at("height"), r.at("size"), r.at("ready")};
    return v;
}

json toJson(const State& s)
{
    json accounts = json::array();
    for (const auto& a : s.accounts)
        accounts.push_back({{"id", a.id},
                            {"email", a.email},
                            {"name", a.name},
                            {"creator", a.creator},
                            {"passwordHash", a.passwordHash}});
    // Made an object from the start, so that an empty map is written as {} and not as null.
    json sessions = json::object();
    for (const auto& [k, v] : s.sessions)
        sessions[k] = {{"accountId", v.accountId}, {"expires", v.expires}};
    json projects = json::array();
    for (const auto& p : s.projects) {
        json versions = json::array();
        for (const auto& v : p.versions)
            versions.push_back(toJson(v));
        projects.push_back({{"id", p.id},
                            {"owner", p.owner},
                            {"title", p.title},
                            {"fps", p.fps},
                            {"lastNumber", p.lastNumber},
                            {"versions", versions}});
    }
    // The upload id is written as the key alone; stateFrom copies it back into the record.
    json uploads = json::object();
    for (const auto& [k, u] : s.uploads)
        uploads[k] = {{"projectId", u.projectId}, {"versionId", u.versionId}, {"quality", u.quality},
                      {"size", u.size},           {"partSize", u.partSize},   {"width", u.width},
                      {"height", u.height},       {"started", u.started}};
    json finished = json::object();
    for (const auto& [k, f] : s.finished)
        finished[k] = {{"projectId", f.projectId},
                       {"versionId", f.versionId},
                       {"quality", f.quality},
                       {"parts", f.parts},
                       {"finished", f.finished}};
    return {{"accounts", accounts},
            {"sessions", sessions},
            {"projects", projects},
            {"uploads", uploads},
            {"finished", finished}};
}

State stateFrom(const json& j)
{
    State s;
    for (const auto& a : j.at("accounts"))
        s.accounts.push_back({a.at("id"), a.at("email"), a.at("name"), a.at("creator"), a.at("passwordHash")});
    for (const auto& [k, v] : j.at("sessions").items())
        s.sessions[k] = {v.at("accountId"), v.at("expires")};
    for (const auto& p : j.at("projects")) {
        // The versions start empty here and are filled in by the loop below, in their saved order.
        ProjectRec r{p.at("id"), p.at("owner"), p.at("title"), p.at("fps"), p.at("lastNumber"), {}};
        for (const auto& v : p.at("versions"))
            r.versions.push_back(versionFrom(v));
        s.projects.push_back(std::move(r));
    }
    // Uploads saved by an older build have no frame size or start time: the
    // start time becomes the moment of loading, so they get their full age.
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (const auto& [k, u] : j.at("uploads").items())
        s.uploads[k] = {k,
                        u.at("projectId"),
                        u.at("versionId"),
                        u.at("quality"),
                        u.at("size"),
                        u.at("partSize"),
                        u.value("width", std::int64_t{0}),
                        u.value("height", std::int64_t{0}),
                        u.value("started", now)};
    // A file without "finished" loads with no remembered answers instead of failing.
    if (j.contains("finished"))
        for (const auto& [k, f] : j.at("finished").items())
            s.finished[k] = {f.at("projectId"), f.at("versionId"), f.at("quality"), f.at("parts"), f.at("finished")};
    return s;
}

// Looks at the characters from `from` on and accepts lower-case digits only. With nothing left to
// look at it returns true, so callers check the length first.
bool allHex(const std::string& s, std::size_t from)
{
    for (std::size_t i = from; i < s.size(); ++i)
        if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f')))
            return false;
    return true;
}

} // namespace

// The pointer leads into the vector: adding or erasing versions can leave it dangling, so use it
// under the store's lock and look it up again after such a change.
VersionRec* ProjectRec::version(const std::string& id)
{
    for (auto& v : versions)
        if (v.id == id)
            return &v;
    return nullptr;
}

AccountRec* State::accountById(const std::string& id)
{
    for (auto& a : accounts)
        if (a.id == id)
            return &a;
    return nullptr;
}

// Compares the bytes as they stand, so upper and lower case count as different.
AccountRec* State::accountByEmail(const std::string& email)
{
    for (auto& a : accounts)
        if (a.email == email)
            return &a;
    return nullptr;
}

ProjectRec* State::project(const std::string& id)
{
    for (auto& p : projects)
        if (p.id == id)
            return &p;
    return nullptr;
}

Store::Store(std::filesystem::path dataDir) : dir_(std::move(dataDir))
{
    // The folders come first, because the directory_iterator below throws if tmp does not exist.
    for (const char* sub : {"uploads", "media", "tmp"})
        std::filesystem::create_directories(dir_ / sub);
    // Leftovers of an interrupted write or join are never needed again.
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "tmp"))
        std::filesystem::remove_all(e.path());
    // No file means a first start: the state stays empty.
    auto file = dir_ / "state.json";
    if (std::filesystem::exists(file)) {
        try {
            state = stateFrom(json::parse(readFile(file)));
        } catch (const json::exception& e) {
            // Stops the start. Going on with an empty state would let the next save() write over
            // the accounts and projects in the damaged file.
            throw std::runtime_error("damaged " + file.string() + ": " + e.what());
        }
    }
}

void Store::save()
{
    // The whole state is written each time, indented by one space, so the cost of a save grows
    // with everything stored.
    writeAtomically(dir_ / "state.json", toJson(state).dump(1));
}

std::string newId()
{
    return randomHex(16);
}
std::string newUploadId()
{
    return "up-" + randomHex(16);
}

// The fixed length and the hex digits rule out an empty name, a slash and "..", so an id that
// passes is a single plain folder name.
bool isId(const std::string& s)
{
    return s.size() == 32 && allHex(s, 0);
}
// 35 is the three characters of "up-" plus 32 digits. The length is tested first, so allHex sees
// exactly those 32.
bool isUploadId(const std::string& s)
{
    return s.size() == 35 && s.compare(0, 3, "up-") == 0 && allHex(s, 3);
}

} // namespace zelvo::site
