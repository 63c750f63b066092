#include "CookieStore.h"

#include <cstdlib>
#include <filesystem>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo {

namespace {

// Creates the jar's folder and the jar itself with owner-only access before
// libcurl ever writes to it; libcurl keeps the mode of an existing jar.
void prepareJar(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, ec);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

} // namespace

CookieStore::CookieStore(std::string jarPath) : jarPath_(std::move(jarPath))
{
    static CurlGlobal global;
    prepareJar(jarPath_);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    // Requests reuse open connections, name look-ups and TLS sessions, so
    // the parts of an upload do not each pay for a new connection.
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieStore::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieStore::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);

    // Load the jar once; session cookies of an earlier run are dropped, as a
    // browser would on restart.
    CURL* loader = curl_easy_init();
    curl_easy_setopt(loader, CURLOPT_SHARE, share_);
    curl_easy_setopt(loader, CURLOPT_COOKIEFILE, jarPath_.c_str());
    curl_easy_setopt(loader, CURLOPT_COOKIESESSION, 1L);
    curl_easy_setopt(loader, CURLOPT_COOKIELIST, "RELOAD");
    curl_easy_cleanup(loader);
}

CookieStore::~CookieStore()
{
    curl_share_cleanup(share_);
}

std::shared_ptr<CookieStore> CookieStore::shared()
{
    static std::shared_ptr<CookieStore> store = std::make_shared<CookieStore>(defaultJarPath());
    return store;
}

std::string CookieStore::defaultJarPath()
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        base = "/tmp";
    return base + "/ZelvoUploader/cookies.txt";
}

void CookieStore::attach(CURL* easy) const
{
    curl_easy_setopt(easy, CURLOPT_SHARE, share_);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
}

void CookieStore::persistOnCleanup(CURL* easy) const
{
    curl_easy_setopt(easy, CURLOPT_COOKIEJAR, jarPath_.c_str());
}

void CookieStore::clear()
{
    CURL* easy = curl_easy_init();
    attach(easy);
    persistOnCleanup(easy);
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(easy); // writes the now empty jar
}

void CookieStore::lock(CURL*, int data, int, void* self)
{
    static_cast<CookieStore*>(self)->locks_[data & 7].lock();
}

void CookieStore::unlock(CURL*, int data, void* self)
{
    static_cast<CookieStore*>(self)->locks_[data & 7].unlock();
}

} // namespace zelvo
