/*
 * Signs a bundle folder with Ed25519 and later checks that it still holds exactly what was signed.
 * Both sides rest on scan, which turns the tree into a Listing. signBundle writes that listing as
 * a JSON manifest, signs its bytes and stores manifest, signature and public key in the signature
 * folder. bundleSignatureProblem verifies the stored bytes, parses them back into a Listing and
 * compares it with a new scan. Inner steps report trouble by throwing SigningError, which the
 * checking side turns into a problem text.
 */
#include "BundleSignature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <system_error>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "BundleLayout.h"
#include "BundleModes.h"
#include "BundlePaths.h"
#include "Sha256.h"

namespace zelvo {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr const char* kManifestFile = "manifest.json";
constexpr const char* kSignatureFile = "signature";
constexpr const char* kKeyFile = "key";
constexpr int kFormat = 1;

// One entry as both the scan and the manifest describe it. Fields that do not apply to a type must
// keep their defaults on both sides, because the comparison covers all four. A folder's mode is
// not recorded: scan accepts a single value for it.
struct Entry {
    std::string type;  // "file", "dir", "link"
    unsigned mode = 0; // permission bits of a file
    std::string sha256;
    std::string target;

    bool operator==(const Entry&) const = default;
};

using Listing = std::map<std::string, Entry>;

// Repeated calls are fine: sodium_init returns 1 when the library is already set up, and only a
// negative result is a failure.
void ensureSodium()
{
    if (sodium_init() < 0)
        throw SigningError("libsodium cannot start");
}

// Decodes exactly `bytes` bytes after dropping trailing line ends, which the key and signature
// writers add. A 32-byte public key therefore needs 64 digits; a shorter or longer text, or one
// with a space inside, gives none.
std::optional<std::string> fromHex(std::string_view hex, std::size_t bytes)
{
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
        hex.remove_suffix(1);
    if (hex.size() != bytes * 2)
        return std::nullopt;
    std::string out(bytes, '\0');
    std::size_t written = 0;
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), bytes, hex.data(), hex.size(), nullptr, &written,
                       nullptr) != 0 ||
        written != bytes)
        return std::nullopt;
    return out;
}

// A whole small file, or none when it is missing, unreadable, not a regular
// file or bigger than `limit`.
std::optional<std::string> readSmallFile(const fs::path& file, std::size_t limit)
{
    std::error_code ec;
    // symlink_status does not follow links, so a link standing where the file should be is refused
    // even when it points to a regular file.
    if (!fs::is_regular_file(fs::symlink_status(file, ec)))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Read in steps rather than into a buffer of the limit's size: most of
    // these files are a few dozen bytes and the limit is megabytes.
    std::string text;
    char chunk[65536];
    // The last, short read sets the end-of-file and fail bits, yet its bytes are still appended
    // through gcount before the loop ends. The limit is tested after each chunk, so the text
    // outgrows it by at most 64 KiB. Only bad() afterwards marks a real read error.
    while (in) {
        in.read(chunk, sizeof chunk);
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (text.size() > limit)
            return std::nullopt;
    }
    if (in.bad())
        return std::nullopt;
    return text;
}

// Visits every entry below `bundle`, folders before what they hold, with its
// path relative to the bundle; `visit` answers whether to go into a folder.
// A folder that cannot be read stops the walk with an error rather than
// leaving out what it holds.
template <class Visit>
void walkBundle(const fs::path& bundle, Visit visit)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(bundle, ec), end;
    // The iterator does not follow links to folders by default, so the walk stays in the tree. A
    // failed increment also ends the loop, which is why the error is looked at once more below;
    // without that a partial walk would pass for a complete one.
    for (; !ec && it != end; it.increment(ec))
        if (!visit(it->path(), it->path().lexically_relative(bundle).generic_string()))
            it.disable_recursion_pending();
    if (ec)
        throw SigningError("cannot read the bundle: " + ec.message());
}

// Every entry of the bundle except the signature folder, keyed by relative
// path. Throws SigningError (with the reason) on anything a bundle may not
// hold, modes other than a bundle's included (the bundle's own folder too).
Listing scan(const fs::path& bundle)
{
    Listing out;
    std::error_code ec;
    struct stat top {};
    if (::lstat(bundle.c_str(), &top) != 0 || !S_ISDIR(top.st_mode))
        throw SigningError("not a folder: " + bundle.string());
    if (!isBundleFolderMode(top.st_mode))
        throw SigningError("folder mode not allowed: the bundle itself");
    walkBundle(bundle, [&](const fs::path& p, std::string rel) {
        // The signature folder cannot be part of the manifest it contains, so it is left out here
        // and bundleSignatureProblem checks its contents separately.
        if (rel == kSignatureFolder)
            return false;
        if (!isPlainRelativePath(rel))
            throw SigningError("unusable name: " + rel);
        struct stat st {};
        // lstat describes a link itself; stat would report its target and the link branch below
        // would never be taken.
        if (::lstat(p.c_str(), &st) != 0)
            throw SigningError("cannot read " + rel);
        Entry e;
        if (S_ISDIR(st.st_mode)) {
            e.type = "dir";
            if (!isBundleFolderMode(st.st_mode))
                throw SigningError("folder mode not allowed: " + rel);
        } else if (S_ISREG(st.st_mode)) {
            e.type = "file";
            if (!isBundleFileMode(st.st_mode))
                throw SigningError("file mode not allowed: " + rel);
            // Stored as a plain number, so JSON shows it in decimal: 0644 becomes 420 and 0755
            // becomes 493.
            e.mode = st.st_mode & 0777;
            try {
                // Hashing errors are rethrown as SigningError, so the message names the entry and
                // callers of scan have one type to catch.
                e.sha256 = sha256FileHex(p);
            } catch (const std::exception&) {
                throw SigningError("cannot read " + rel);
            }
        } else if (S_ISLNK(st.st_mode)) {
            e.type = "link";
            e.target = fs::read_symlink(p, ec).string();
            if (ec)
                throw SigningError("cannot read the link " + rel);
            if (!linkStaysInside(rel, e.target))
                throw SigningError("link leaves the bundle: " + rel + " -> " + e.target);
        } else {
            throw SigningError("not a file, folder or link: " + rel);
        }
        out.emplace(std::move(rel), std::move(e));
        return true;
    });
    return out;
}

// Builds the bytes that get signed. A bundle holding just a folder "bin" gives
// {"files":[{"path":"bin","type":"dir"}],"format":1}. dump throws a JSON exception for text that
// is not UTF-8, which signBundle translates. A change to the fields or the format must be matched
// in parseManifest.
std::string canonicalManifest(const Listing& listing)
{
    Json files = Json::array();
    for (const auto& [path, e] : listing) {
        Json f = {{"path", path}, {"type", e.type}};
        if (e.type == "file") {
            f["mode"] = e.mode;
            f["sha256"] = e.sha256;
        } else if (e.type == "link") {
            f["target"] = e.target;
        }
        files.push_back(std::move(f));
    }
    // Object keys come out sorted, arrays keep the listing's path order:
    // the same bundle always gives the same bytes.
    return Json{{"format", kFormat}, {"files", std::move(files)}}.dump();
}

// The listing a manifest describes; a problem text when it is malformed.
std::variant<Listing, std::string> parseManifest(const std::string& bytes)
{
    Json j = Json::parse(bytes, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::string("manifest is not a JSON object");
    auto format = j.find("format");
    if (format == j.end() || !format->is_number_integer() || format->get<long long>() != kFormat)
        return std::string("unknown manifest format");
    auto files = j.find("files");
    if (files == j.end() || !files->is_array())
        return std::string("manifest has no file list");
    Listing out;
    auto isText = [](const Json& f, const char* key) { return f.contains(key) && f[key].is_string(); };
    for (const auto& f : *files) {
        if (!f.is_object() || !isText(f, "path") || !isText(f, "type"))
            return std::string("malformed manifest entry");
        std::string path = f["path"].get<std::string>();
        Entry e;
        e.type = f["type"].get<std::string>();
        // scan never yields the signature folder or anything in it, so a manifest that lists them
        // could not match a bundle and is rejected at once.
        if (!isPlainRelativePath(path) || path == kSignatureFolder ||
            path.starts_with(std::string(kSignatureFolder) + "/"))
            return "bad path in manifest: " + path;
        if (e.type == "file") {
            // The range is tested on the wide number before the cast to mode_t, so a huge value
            // cannot be cut down to a valid mode. Being unsigned rules out negative numbers.
            if (!f.contains("mode") || !f["mode"].is_number_unsigned() || f["mode"].get<unsigned long long>() > 0777 ||
                !isBundleFileMode(static_cast<mode_t>(f["mode"].get<unsigned long long>())) || !isText(f, "sha256"))
                return "malformed manifest entry: " + path;
            e.mode = static_cast<unsigned>(f["mode"].get<unsigned long long>());
            e.sha256 = f["sha256"].get<std::string>();
        } else if (e.type == "link") {
            if (!isText(f, "target"))
                return "malformed manifest entry: " + path;
            e.target = f["target"].get<std::string>();
        } else if (e.type != "dir") {
            return "unknown entry type in manifest: " + path;
        }
        // emplace keeps the first entry when a path repeats; refusing the manifest instead leaves
        // each path one meaning.
        if (!out.emplace(path, std::move(e)).second)
            return "path listed twice: " + path;
    }
    return out;
}

// Gives every folder and file of the bundle (the bundle's own folder
// included) the mode a bundle holds, as the unpacker will, so a build made
// under a permissive umask still signs. Set-id and sticky files are refused.
void setBundleModes(const fs::path& bundle)
{
    auto fix = [](const fs::path& p, const std::string& rel) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0)
            throw SigningError("cannot read " + rel);
        mode_t want = st.st_mode & 07777;
        if (S_ISDIR(st.st_mode)) {
            want = kBundleFolderMode;
        } else if (S_ISREG(st.st_mode)) {
            if (st.st_mode & (S_ISUID | S_ISGID | S_ISVTX))
                throw SigningError("set-id or sticky file: " + rel);
            // The mask removes group and other write, the remaining bits bundleFileMode refuses,
            // so the result always has a value here. 0664 becomes 0644, 0775 becomes 0755, and
            // 0600 becomes 0644.
            want = *bundleFileMode(st.st_mode & 0755);
        } else {
            return; // links have no mode of their own; the scan refuses the rest
        }
        if ((st.st_mode & 07777) != want && ::chmod(p.c_str(), want) != 0)
            throw SigningError("cannot set the mode of " + rel + ": " + std::strerror(errno));
    };
    fix(bundle, "the bundle itself");
    // A folder is visited before the walk opens it, so one its owner could not read gets 0755
    // first and can then be entered.
    walkBundle(bundle, [&](const fs::path& p, const std::string& rel) {
        fix(p, rel);
        return true;
    });
}

void writeFile(const fs::path& file, std::string_view bytes, mode_t mode)
{
    // O_NOFOLLOW makes the open fail if the last path component is a link. The mode given here is
    // reduced by the umask and ignored for an existing file, hence the fchmod once the bytes are
    // written.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        throw SigningError("cannot write " + file.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so the loop goes on from `done`; an interruption
        // by a signal is retried.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            throw SigningError("cannot write " + file.string());
        }
        done += static_cast<std::size_t>(n);
    }
    ::fchmod(fd, mode);
    // Some file systems report a failed write only on close, so its result counts too.
    if (::close(fd) != 0)
        throw SigningError("cannot write " + file.string());
}

} // namespace

SigningKey makeSigningKey()
{
    ensureSodium();
    SigningKey key{std::string(crypto_sign_SECRETKEYBYTES, '\0'), std::string(crypto_sign_PUBLICKEYBYTES, '\0')};
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(key.publicKey.data()),
                        reinterpret_cast<unsigned char*>(key.secretKey.data()));
    return key;
}

void writeSigningKey(const SigningKey& key, const fs::path& privateFile, const fs::path& publicFile)
{
    // O_EXCL refuses an existing private key file, so a key is never overwritten, and 0600 applies
    // from its creation. writeFile then fills the empty file. The public file is written second
    // and does replace an older one.
    int fd = ::open(privateFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw SigningError("cannot create " + privateFile.string() + ": " + std::strerror(errno));
    ::close(fd);
    writeFile(privateFile, Sha256::toHex(key.secretKey) + "\n", 0600);
    writeFile(publicFile, Sha256::toHex(key.publicKey) + "\n", 0644);
}

SigningKey readSigningKey(const fs::path& privateFile)
{
    ensureSodium();
    auto text = readSmallFile(privateFile, 1024);
    auto secret = text ? fromHex(*text, crypto_sign_SECRETKEYBYTES) : std::nullopt;
    if (!secret)
        throw SigningError("not a signing key: " + privateFile.string());
    SigningKey key{*secret, std::string(crypto_sign_PUBLICKEYBYTES, '\0')};
    // libsodium's 64-byte Ed25519 secret key contains the public key, so the pair is rebuilt from
    // the private file alone and cannot be mismatched.
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(key.publicKey.data()),
                                 reinterpret_cast<const unsigned char*>(key.secretKey.data()));
    return key;
}

std::string teamOfKey(std::string_view publicKey)
{
    Sha256 hash;
    hash.update(publicKey);
    std::string digest = hash.digest();
    // 20 bytes = 160 bits = 32 base32 characters: short to read, still far
    // beyond reach of anyone trying to make a second key with the same team.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (int i = 0; i < 20; ++i) {
        buffer = (buffer << 8) | static_cast<unsigned char>(digest[i]);
        bits += 8;
        // Gives out five bits at a time from the top. After the first byte there are 8 bits: one
        // character goes out and 3 stay; the second byte makes 11, so two go out and 1 stays. Old
        // bits remain higher up in buffer, but the mask with 31 hides them. As 160 divides by 5,
        // nothing is left over and no padding is needed.
        while (bits >= 5) {
            out.push_back(alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    return out;
}

// Replaces any earlier signature. The steps depend on their order: the old folder goes first,
// modes are set before the scan that insists on them, and the new folder appears only after
// signing. A failure midway throws and leaves the bundle without a complete signature.
void signBundle(const fs::path& bundle, const SigningKey& key)
{
    ensureSodium();
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(bundle, ec)))
        throw SigningError("not a folder: " + bundle.string());
    // libsodium takes bare pointers and reads fixed lengths, so a string of another size must be
    // stopped here.
    if (key.secretKey.size() != crypto_sign_SECRETKEYBYTES || key.publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        throw SigningError("unusable signing key");

    fs::path folder = bundle / kSignatureFolder;
    fs::remove_all(folder, ec);
    if (ec)
        throw SigningError("cannot remove the old signature: " + ec.message());

    setBundleModes(bundle);
    std::string manifest;
    try {
        manifest = canonicalManifest(scan(bundle));
    } catch (const Json::exception&) {
        throw SigningError("a name in the bundle is not UTF-8");
    }
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size(),
                         reinterpret_cast<const unsigned char*>(key.secretKey.data()));

    // mkdir's mode is reduced by the umask, so chmod sets it in full; under umask 077 the folder
    // would otherwise be 0700 and fail the check.
    if (::mkdir(folder.c_str(), kBundleFolderMode) != 0 || ::chmod(folder.c_str(), kBundleFolderMode) != 0)
        throw SigningError("cannot create " + folder.string() + ": " + std::strerror(errno));
    // These must be the very bytes that were signed. Reformatting the JSON would break the
    // signature even if its content stayed equal.
    writeFile(folder / kManifestFile, manifest, kBundleFileMode);
    writeFile(folder / kSignatureFile, Sha256::toHex(signature) + "\n", kBundleFileMode);
    writeFile(folder / kKeyFile, Sha256::toHex(key.publicKey) + "\n", kBundleFileMode);
}

// Returns none when the bundle matches its signature, otherwise the first problem found;
// exceptions become texts as well. The key used is the one the bundle carries, so the result says
// nothing about whose key it is. That is what bundleTeam is for.
std::optional<std::string> bundleSignatureProblem(const fs::path& bundle)
{
    try {
        ensureSodium();
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(bundle, ec)))
            return "not a folder";
        fs::path folder = bundle / kSignatureFolder;
        if (!fs::is_directory(fs::symlink_status(folder, ec)))
            return "not signed";

        // The signature folder holds exactly its three files, with the
        // modes of a bundle like everything else.
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !isBundleFolderMode(st.st_mode))
            return "folder mode not allowed: " + std::string(kSignatureFolder);
        std::set<std::string> names;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            names.insert(it->path().filename().string());
            if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                (st.st_mode & 07777) != kBundleFileMode)
                return "unexpected entry in the signature folder: " + it->path().filename().string();
        }
        if (ec)
            return "cannot read the signature";
        // Comparing whole sets catches a missing file as well as an extra one.
        if (names != std::set<std::string>{kManifestFile, kSignatureFile, kKeyFile})
            return "unexpected files in the signature folder";

        auto manifest = readSmallFile(folder / kManifestFile, 64u << 20);
        auto signatureText = readSmallFile(folder / kSignatureFile, 1024);
        auto keyText = readSmallFile(folder / kKeyFile, 1024);
        auto signature = signatureText ? fromHex(*signatureText, crypto_sign_BYTES) : std::nullopt;
        auto key = keyText ? fromHex(*keyText, crypto_sign_PUBLICKEYBYTES) : std::nullopt;
        if (!manifest || !signature || !key)
            return "signature files are unreadable";
        // The signature covers the raw manifest bytes, so it is verified before they are parsed
        // and nothing in an unsigned manifest is interpreted.
        if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                        reinterpret_cast<const unsigned char*>(manifest->data()), manifest->size(),
                                        reinterpret_cast<const unsigned char*>(key->data())) != 0)
            return "the signature does not match the manifest";

        auto parsed = parseManifest(*manifest);
        if (auto* problem = std::get_if<std::string>(&parsed))
            return *problem;
        const Listing& listed = std::get<Listing>(parsed);

        Listing found;
        try {
            found = scan(bundle);
        } catch (const SigningError& e) {
            return std::string(e.what());
        }
        // Two passes are needed: this one finds added and altered entries, the next finds entries
        // that are listed but gone from disk.
        for (const auto& [path, entry] : found) {
            auto it = listed.find(path);
            if (it == listed.end())
                return "not listed: " + path;
            if (!(it->second == entry))
                return "changed: " + path;
        }
        for (const auto& [path, entry] : listed)
            if (!found.count(path))
                return "missing: " + path;
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string("cannot verify: ") + e.what();
    }
}

// Derives the team from the stored key file without verifying anything, so it says who signed only
// for a bundle that bundleSignatureProblem has accepted. A missing or malformed key gives an empty
// string, which callers must not take for a team.
std::string bundleTeam(const fs::path& bundle)
{
    try {
        auto text = readSmallFile(bundle / kSignatureFolder / kKeyFile, 1024);
        auto key = text ? fromHex(*text, crypto_sign_PUBLICKEYBYTES) : std::nullopt;
        return key ? teamOfKey(*key) : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace zelvo
