// The process-wide cookie store: one libcurl share handle that every request
// uses, persisted to a cookie jar file (mode 0600) so that a sign-in survives
// a restart. Cookies without an expiry date live only as long as the process.
// The same handle shares open connections between requests.
#pragma once

#include <memory>
#include <mutex>
#include <string>

typedef void CURL;
typedef void CURLSH;

namespace zelvo {

class CookieStore {
public:
    // Loads the jar at `jarPath` (created empty with mode 0600 if missing).
    explicit CookieStore(std::string jarPath);
    ~CookieStore();
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    // The store of this process, on the jar in the user's data folder.
    static std::shared_ptr<CookieStore> shared();
    // "$XDG_DATA_HOME/ZelvoUploader/cookies.txt" (or ~/.local/share/…).
    static std::string defaultJarPath();

    const std::string& jarPath() const { return jarPath_; }

    // Lets `easy` read and set cookies here.
    void attach(CURL* easy) const;
    // Makes `easy` write the jar when it is cleaned up; called only after an
    // answer that set cookies, so a long upload does not rewrite the jar for
    // every part.
    void persistOnCleanup(CURL* easy) const;
    // Forgets every cookie, in memory and in the jar.
    void clear();

private:
    static void lock(CURL*, int, int, void* self);
    static void unlock(CURL*, int, void* self);

    std::string jarPath_;
    CURLSH* share_ = nullptr;
    std::mutex locks_[8];
};

} // namespace zelvo
