/*
 * Hashes through libsodium's streaming state: the constructor starts it, update feeds it, digest
 * finishes it and toHex spells the bytes. sha256FileHex runs that sequence over a file in 64 KiB
 * pieces, so a large file needs no more memory than a small one.
 */
#include "Sha256.h"
#include "common/Messages.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace zelvo {

namespace {

void ensureSodium()
{
    // The static keeps the first result for later calls. sodium_init answers 1 when it was already
    // initialised, so only a negative value is a failure.
    static const int ready = sodium_init();
    if (ready < 0)
        throw std::runtime_error("libsodium cannot start");
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

Sha256::Sha256()
{
    ensureSodium();
    crypto_hash_sha256_init(&state_);
}

void Sha256::update(const void* data, std::size_t size)
{
    crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(data), size);
}

std::string Sha256::digest()
{
    std::string out(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256_final(&state_, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

std::string Sha256::toHex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, so that a byte above 0x7f cannot become a negative index: 0xaf gives digits 10 and
    // 15, "af".
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string sha256FileHex(const std::filesystem::path& file)
{
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(file.c_str(), "rb"));
    if (!f)
        throw std::filesystem::filesystem_error(_("读取文件失败"), file,
                                                std::error_code(errno, std::generic_category()));
    Sha256 hash;
    char buffer[64 * 1024];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f.get()))
        hash.update(buffer, n);
    // fread answers 0 at the end and on an error alike; without this test a half-read file would
    // get a digest.
    if (std::ferror(f.get()))
        throw std::filesystem::filesystem_error(_("读取文件失败"), file, std::error_code(EIO, std::generic_category()));
    return hash.hex();
}

} // namespace zelvo
