// Random ids, password hashes, session-token digests and the part digest.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zelvo::site {

// Must be called once before anything below.
void initCrypto();

// `bytes` random bytes as lower-case hex.
std::string randomHex(std::size_t bytes);

// Salted, slow hash in libsodium's self-describing text form.
std::string hashPassword(std::string_view password);
bool verifyPassword(const std::string& hash, std::string_view password);

// What the store keeps of a session token: a digest, so that a copy of the
// data folder does not hand out live sessions.
std::string tokenDigest(std::string_view token);

// Incremental SHA-256; `hex()` ends it.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(const char* data, std::size_t size);
    std::string hex();

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

} // namespace zelvo::site
