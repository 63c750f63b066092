// The journal of one upload job: enough to pick it up where it stopped after
// the program was quit, killed or lost its network. One small JSON file per
// unfinished job in the user's state folder, written whole and atomically
// (mode 0600), and the job's work folder in the user's cache folder (0700).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/Records.h"

namespace zelvo {

// The multipart upload under way: its start and the parts the site has
// acknowledged so far, a set in no particular order (several go at once).
struct UploadInProgress {
    std::string file; // "source", "main.mp4" or "q720.mp4"
    std::string path; // upload path (a version or a rendition)
    std::string uploadId;
    std::int64_t partSize = 0;
    std::int64_t size = 0;     // the file's size as announced
    int width = 0, height = 0; // a rendition's frame as announced
    std::vector<PartDone> parts;

    std::int64_t acknowledgedBytes() const;
};

struct Journal {
    std::string id;      // names the journal file and the work folder
    std::string site;    // base address
    std::string account; // e-mail address of the signed-in creator
    std::string projectId;
    std::string source; // absolute path of the movie file
    std::int64_t sourceSize = 0;
    std::int64_t sourceMtime = 0; // nanoseconds since the epoch
    std::string name;
    std::vector<int> qualities;
    bool rawOriginal = false;

    std::optional<VersionInfo> version; // once the main file is complete
    std::int64_t doneBytes = 0;         // bytes of the completed uploads
    bool posterDone = false;
    std::vector<int> renditionsDone;   // completed or given up, in order
    std::vector<int> renditionsMade;   // completed, in order
    std::vector<std::string> failures; // "720p：…" so far
    std::optional<UploadInProgress> upload;

    // Bytes the site holds of this job: completed files and acknowledged parts.
    std::int64_t bytesOnSite() const;
    bool started() const { return version || upload; }
};

// The format this build writes. A journal without a number is one of the
// first format, which reads as it is; a higher number is a newer build's.
// Format 3: the acknowledged parts are any set, no longer the first ones.
inline constexpr int kJournalFormat = 3;

// An unfinished upload with no progress for this long is dropped: the site
// drops an upload after as long without a new part.
inline constexpr std::chrono::hours kUnfinishedLifetime{24 * 7};

// A journal of a newer format than this build knows.
class NewerJournal : public std::runtime_error {
public:
    NewerJournal() : std::runtime_error("journal of a newer format") {}
};

nlohmann::json toJson(const Journal& journal);
// Throws NewerJournal for a newer format, std::runtime_error for anything
// else that is not a well-formed journal.
Journal journalFromJson(const nlohmann::json& json);

// The source's size and modification time, as a journal keeps them.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> stampOf(const std::filesystem::path& file);

// Where journals and work folders live; folders are given for tests.
class JournalStore {
public:
    JournalStore();
    JournalStore(std::filesystem::path stateFolder, std::filesystem::path cacheFolder);

    // A new journal with a fresh id (not yet saved).
    static Journal fresh();

    // Every readable journal saved within `kUnfinishedLifetime`, oldest
    // first, but for those whose job is running right now (in this or
    // another process). Damaged ones are skipped.
    std::vector<Journal> list() const;
    // The readable ones older than that, not running.
    std::vector<Journal> expired() const;
    // The journal files of a newer build: left alone, never removed.
    std::vector<std::filesystem::path> newer() const;
    // Replaces the journal file durably (see writeFileDurably).
    void save(const Journal& journal) const;
    // Removes the journal and its work folder; failures ignored.
    void remove(const Journal& journal) const noexcept;
    // Where the job's work folder goes (its parents made, mode 0700); the
    // folder itself is WorkFolder's to make.
    std::filesystem::path workFolder(const Journal& journal) const;
    // Removes damaged journals, expired ones (no abort: see dropExpired in
    // Job.h for that) and work folders that belong to no journal: only
    // those whose lock it can take, so never the folder of a job that
    // another program is starting; also the "zelvo-uploader-<UUID>" folders
    // that older builds left in the temporary folder. Failures ignored.
    void sweep() const noexcept;

    const std::filesystem::path& journals() const { return journals_; }
    const std::filesystem::path& work() const { return work_; }

private:
    struct Found {
        Journal journal;
        std::filesystem::file_time_type saved;
    };
    struct Scan {
        std::vector<Found> readable; // oldest first
        std::vector<std::filesystem::path> newer;
        std::vector<std::filesystem::path> damaged;
    };
    Scan scan() const;
    void removeUnclaimed(const std::filesystem::path& folder) const noexcept;

    std::filesystem::path journals_;
    std::filesystem::path work_;
};

// "1.5 GB", "320 KB": a byte count for people (powers of 1000).
std::string readableBytes(std::int64_t bytes);

// Whether `id` has the form of the ids that `fresh` makes (a UUID).
bool isJournalId(const std::string& id);

} // namespace zelvo
