/*
 * Finds a newer release and puts it in place of the running bundle. check fetches the manifest and
 * stores a newer release in available_; install takes that release, downloads and unpacks it into
 * a private folder, verifies it, and leaves the move to a script that waits for the process to
 * end. The state shown to the user, the callbacks and the working flag are shared under mutex_,
 * and notify runs the change callback after the lock is released. Failures inside the installation
 * travel as exceptions and become state text in the outer install.
 */
#include "Updater.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>

#include "BuildNumber.h"
#include "BundleLayout.h"
#include "BundleSignature.h"
#include "ErrorText.h"
#include "SafeUnzip.h"
#include "Sha256.h"
#include "SwapScript.h"
#include "TreeDigest.h"
#include "UpdateUrls.h"
#include "common/AsciiText.h"
#include "common/Errors.h"
#include "common/Log.h"
#include "common/Messages.h"
#include "service/Http.h"
#include "service/JsonRead.h"

namespace zelvo {

namespace fs = std::filesystem;

namespace {

// Stored as plain constants and passed through _() at each use, so the lookup happens when a
// message is needed, not at program start.
const char* const kNotReplaceable = N_("请先把“栎映台上传”放到你能写入的文件夹里，再从那里打开，才能自动更新");
const char* const kBadAddress = N_("更新地址不对");
const char* const kBadDownload = N_("下载的文件校验不对，请稍后再试");
const char* const kUnzipFailed = N_("更新失败（unzip 出错）");
const char* const kVerifyFailed = N_("更新失败（codesign 出错）");
const char* const kNoApp = N_("更新包里没有应用");
const char* const kOtherTeam = N_("新版本的签名和现在的不一致，已停止更新");
const char* const kDownloading = N_("下载新版本…");
const char* const kInstalling = N_("安装中…");

constexpr std::size_t kManifestLimit = 1 << 20;
// 4 GiB of received bytes. The ull matters: 4 << 30 does not fit a 32-bit int.
constexpr std::uint64_t kArchiveLimit = 4ull << 30;

std::string newUuid()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    // Marks a random (version 4) UUID: the high half of byte 6 becomes 4 and the top bits of byte
    // 8 become 10, so 0xff turns into 0x4f and 0xbf.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    std::string hex = Sha256::toHex(std::string_view(reinterpret_cast<char*>(b), sizeof b));
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Makes a new folder that only this user can enter. An existing entry of the
// name, a link included, is an error.
void makePrivateFolder(const fs::path& folder)
{
    // mkdir fails on any existing entry, so a folder prepared by someone else is not adopted. The
    // chmod restores owner bits that the umask may have taken away.
    if (::mkdir(folder.c_str(), 0700) != 0 || ::chmod(folder.c_str(), 0700) != 0)
        throw fs::filesystem_error(_("创建文件夹失败"), folder, std::error_code(errno, std::generic_category()));
}

// Removes a tree, first giving this user back any folder it cannot enter or
// change; links are removed, never followed.
void removeTree(const fs::path& folder)
{
    std::error_code ec;
    if (fs::remove_all(folder, ec) != static_cast<std::uintmax_t>(-1) && !ec)
        return;
    // The second attempt: each folder is opened up before it is listed, since its children cannot
    // be reached otherwise. lstat keeps links out of the walk, so nothing outside the tree changes
    // mode.
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        fs::path p = pending.back();
        pending.pop_back();
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        ::chmod(p.c_str(), 0700);
        for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
            pending.push_back(it->path());
    }
    fs::remove_all(folder, ec);
}

// The extraction folder of one installation, removed with everything in it
// unless the swap script has taken it over.
struct ExtractionFolder {
    fs::path path;
    bool handedOver = false;
    // When makePrivateFolder throws, the object was never constructed and the destructor does not
    // run, so an entry that already had this name is left alone.
    explicit ExtractionFolder(fs::path p) : path(std::move(p)) { makePrivateFolder(path); }
    ExtractionFolder(const ExtractionFolder&) = delete;
    ExtractionFolder& operator=(const ExtractionFolder&) = delete;
    ~ExtractionFolder()
    {
        if (!handedOver)
            removeTree(path);
    }
};

// Streams the answer into `file` while hashing it; answers the digest.
std::string download(const std::string& url, const fs::path& file, std::stop_token stop)
{
    // O_EXCL refuses an existing name, a link included, so the download cannot be written through
    // to another file.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw fs::filesystem_error(_("下载失败"), file, std::error_code(errno, std::generic_category()));
    std::unique_ptr<std::FILE, FileCloser> out(::fdopen(fd, "wb"));
    if (!out) {
        ::close(fd);
        throw fs::filesystem_error(_("下载失败"), file, std::error_code(errno, std::generic_category()));
    }
    Sha256 hash;
    std::uint64_t total = 0;
    // Answering false ends the transfer. total is raised before the test, so the handler below can
    // tell the size limit from other transport errors.
    SinkFn sink = [&](const char* data, std::size_t size) {
        total += size;
        if (total > kArchiveLimit)
            return false;
        hash.update(data, size);
        return std::fwrite(data, 1, size, out.get()) == size;
    };
    HttpResponse response;
    try {
        response = perform(HttpRequest{"GET", url, {}, std::nullopt}, TransferSettings{}, stop, {}, sink);
    } catch (const TransportError&) {
        // The sink stopped it: say why rather than "could not write".
        if (total > kArchiveLimit)
            throw AppError(_("下载的更新包太大，已停止下载"));
        throw;
    }
    // fwrite may still hold data in its buffer; flushing here reports a full disk before the
    // digest is returned, and the archive is reopened by name afterwards.
    if (std::fflush(out.get()) != 0)
        throw fs::filesystem_error(_("下载失败"), file, std::error_code(errno, std::generic_category()));
    // The body of an error answer has been written to the file by now, but the throw keeps its
    // digest from being returned.
    if (response.status != 200)
        throw AppError(fill(_("下载失败（%1）"), {std::to_string(response.status)}));
    return hash.hex();
}

// The first top-level entry whose name ends in ".app", by name.
std::optional<fs::path> firstApp(const fs::path& folder)
{
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder))
        entries.push_back(entry.path());
    // Directory order is unspecified; sorting makes the choice the same each time when several
    // entries match.
    std::sort(entries.begin(), entries.end());
    for (const auto& p : entries)
        if (p.extension() == kBundleExtension && p.stem() != "")
            return p;
    return std::nullopt;
}

} // namespace

Updater::Updater() : Updater(Environment{})
{
}

Updater::Updater(Environment environment) : env_(std::move(environment))
{
}

Updater& Updater::shared()
{
    static Updater instance;
    return instance;
}

std::optional<fs::path> Updater::locateRunning()
{
    return locateRunningBundle();
}

// The build recorded in the bundle goes first; the compiled-in number serves a program that runs
// outside one.
std::int64_t Updater::currentBuild()
{
    if (auto bundle = locateRunningBundle())
        return bundleBuild(*bundle);
    return compiledBuild();
}

std::optional<Release> Updater::available() const
{
    std::lock_guard lock(mutex_);
    return available_;
}

std::string Updater::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

bool Updater::working() const
{
    std::lock_guard lock(mutex_);
    return working_;
}

void Updater::setOnChange(std::function<void()> onChange)
{
    std::lock_guard lock(mutex_);
    onChange_ = std::move(onChange);
}

void Updater::setRequestQuit(std::function<bool()> requestQuit)
{
    std::lock_guard lock(mutex_);
    requestQuit_ = std::move(requestQuit);
}

void Updater::notify()
{
    // Copied under the lock and called outside it, because a callback that asks for state() or
    // available() locks mutex_ itself.
    std::function<void()> onChange;
    {
        std::lock_guard lock(mutex_);
        onChange = onChange_;
    }
    if (onChange)
        onChange();
}

void Updater::setState(std::string state)
{
    {
        std::lock_guard lock(mutex_);
        state_ = std::move(state);
    }
    notify();
}

// Ends an installation. None leaves the state text as it is, an empty string clears it; both clear
// working_ before listeners are told.
void Updater::finish(std::optional<std::string> state)
{
    {
        std::lock_guard lock(mutex_);
        if (state)
            state_ = std::move(*state);
        working_ = false;
    }
    notify();
}

void Updater::check(const std::string& base, std::stop_token stop) noexcept
{
    try {
        auto url = manifestUrl(base);
        if (!url)
            return;
        TransferSettings settings;
        // With the same value as total limit, a server that keeps sending a few bytes cannot hold
        // the check open past it.
        settings.idleTimeout = env_.checkTimeout;
        settings.totalTimeout = env_.checkTimeout;
        std::string body;
        SinkFn sink = [&](const char* data, std::size_t size) {
            // Tested before appending, so body never grows past 1 MiB.
            if (body.size() + size > kManifestLimit)
                return false;
            body.append(data, size);
            return true;
        };
        HttpResponse response = perform(HttpRequest{"GET", *url, {}, std::nullopt}, settings, stop, {}, sink);
        if (response.status != 200) {
            logLine("update check: no release offered (status " + std::to_string(response.status) + ")");
            return;
        }
        Release release = decode<Release>(json::parse(body));
        logLine("update check: build " + std::to_string(release.build) + " offered, this is build " +
                std::to_string(env_.currentBuild));
        // An equal build is not newer: with build 120 running, 120 is ignored and 121 is offered.
        if (env_.currentBuild >= release.build)
            return;
        {
            std::lock_guard lock(mutex_);
            available_ = std::move(release);
        }
        notify();
    } catch (const std::exception& e) {
        // A failed check shows nothing.
        logLine(std::string("update check failed: ") + describe(e));
    } catch (...) {
    }
}

void Updater::install(const std::string& base, std::stop_token stop) noexcept
{
    Release release;
    {
        std::lock_guard lock(mutex_);
        // Testing and setting working_ under one lock lets only one of two simultaneous calls go
        // on. The release is copied because a later check may replace available_.
        if (!available_ || working_ || env_.systemPackage)
            return;
        working_ = true;
        release = *available_;
    }
    notify();
    try {
        install(base, release, stop);
    } catch (const CancelledError&) {
        logLine("update install: cancelled");
        // Cancelling is no failure to show, so the state text is emptied.
        finish(std::string());
    } catch (...) {
        logLine("update install failed: " + errorText(std::current_exception()));
        finish(errorText(std::current_exception()));
    }
}

// Does the steps in order and throws at the first that fails; the caller turns that into state
// text. Up to the hand-over, leaving by an exception also removes the extraction folder.
void Updater::install(const std::string& base, const Release& release, std::stop_token stop)
{
    std::optional<fs::path> running = env_.runningBundle();
    if (!running)
        throw AppError(_(kNotReplaceable));
    fs::path bundle = fs::absolute(*running).lexically_normal();
    // A trailing slash leaves an empty last component: "/opt/X.app/" becomes "/opt/X.app", so that
    // its parent is the folder holding the bundle.
    if (!bundle.has_filename())
        bundle = bundle.parent_path();
    if (!bundleFolderWritable(bundle))
        throw AppError(_(kNotReplaceable));

    logLine("update install: build " + std::to_string(release.build));
    setState(_(kDownloading));
    std::optional<std::string> url = archiveUrl(base, release.zip);
    if (!url)
        throw AppError(_(kBadAddress));

    // Everything of this installation, the download included, lives in one
    // folder that only this user can enter, from the first byte downloaded
    // until the swap script has moved the bundle out; a failure removes it.
    fs::path temp = fs::absolute(env_.tempDir);
    fs::create_directories(temp);
    ExtractionFolder folder(temp / ("zelvo-uploader-update-" + newUuid()));
    // A top-level archive entry of this name is refused as a duplicate.
    fs::path archive = folder.path / ".download.zip";
    std::string digest = download(*url, archive, stop);
    // The computed digest is lower-case hex while the manifest may use either case.
    if (digest != asciiLower(release.sha256))
        throw AppError(_(kBadDownload));

    setState(_(kInstalling));
    try {
        unzipInto(archive, folder.path, env_.unzipLimits);
    } catch (const UnzipError&) {
        throw AppError(_(kUnzipFailed));
    }
    fs::remove(archive);

    std::optional<fs::path> next = firstApp(folder.path);
    if (!next)
        throw AppError(_(kNoApp));
    // This shows only that the bundle matches the key it carries, which could be anyone's; the
    // team comparison below ties that key to the expected signer.
    if (bundleSignatureProblem(*next))
        throw AppError(_(kVerifyFailed));
    std::string trusted = env_.trustedTeam ? *env_.trustedTeam : bundleTeam(bundle);
    if (trusted != bundleTeam(*next))
        throw AppError(_(kOtherTeam));
    // The build is signed inside the bundle: an older, validly signed
    // release named by a tampered manifest stops here.
    std::optional<BundleMetadata> meta = readBundleMetadata(*next);
    // With build 120 running, a manifest naming 125 for a bundle signed as 118 fails the
    // comparison, and one honestly naming 118 fails the last test.
    if (!meta || parseBuild(meta->build) != release.build || release.build <= env_.currentBuild)
        throw AppError(_(kBadDownload));

    // What the script checks right before the move: the bundle as verified.
    std::string verified = treeDigest(*next);

    // The last point where a stop request counts; once started, the script waits on its own and is
    // not called back.
    throwIfStopped(stop);
    startSwap(env_.quittingProcess, bundle, *next, folder.path, verified);
    logLine("update install: verified, swapped in when the program ends");
    // Set only after startSwap has returned, since it throws when the shell cannot start and the
    // folder must then be removed here. From now on the script needs the folder and deletes it
    // itself.
    folder.handedOver = true;

    std::function<bool()> requestQuit;
    {
        std::lock_guard lock(mutex_);
        requestQuit = requestQuit_;
    }
    // Quitting leaves `working` set until the process ends; a kept-open
    // program is idle again, and the waiting script swaps when it ends.
    if (!requestQuit || !requestQuit())
        finish(std::nullopt);
}

} // namespace zelvo
