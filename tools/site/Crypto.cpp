/*
 * Wraps libsodium and OpenSSL: random bytes and digests leave as lower-case hex, password hashes
 * as libsodium's text form. initCrypto has to come first, because libsodium must be set up before
 * its other calls. Sha256 keeps an OpenSSL context between calls, so data can be added in pieces.
 */
#include "Crypto.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace zelvo::site {

namespace {

std::string toHex(const unsigned char* p, std::size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

} // namespace

void initCrypto()
{
    // A repeated call returns 1 and passes; only a negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
}

std::string randomHex(std::size_t bytes)
{
    std::vector<unsigned char> buf(bytes);
    randombytes_buf(buf.data(), buf.size());
    return toHex(buf.data(), buf.size());
}

std::string hashPassword(std::string_view password)
{
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    // The text is NUL-terminated and carries its own salt and cost settings, so verifyPassword
    // needs only this string and the password.
    return out;
}

bool verifyPassword(const std::string& hash, std::string_view password)
{
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string tokenDigest(std::string_view token)
{
    unsigned char out[crypto_generichash_BYTES];
    // Without key or salt the same token gives the same digest each time, so digests can be
    // compared directly.
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
    return toHex(out, sizeof out);
}

struct Sha256::Ctx {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>())
{
    // On a throw ctx_ is already built, so its destructor still frees the context.
    if (!ctx_->md || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
}

Sha256::~Sha256() = default;

void Sha256::add(const char* data, std::size_t size)
{
    EVP_DigestUpdate(ctx_->md, data, size);
}

std::string Sha256::hex()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // Sets n to 32, which makes 64 hex characters; the context accepts no more data afterwards.
    EVP_DigestFinal_ex(ctx_->md, out, &n);
    return toHex(out, n);
}

} // namespace zelvo::site
