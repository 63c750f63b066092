// SHA-256 on libsodium, fed piece by piece, written as lower-case hex.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <sodium.h>

namespace zelvo {

class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // The 32-byte digest; the object must not be fed afterwards.
    std::string digest();
    std::string hex() { return toHex(digest()); }

    static std::string toHex(std::string_view bytes);

private:
    crypto_hash_sha256_state state_;
};

// The digest of a file's contents; the file system's error when unreadable.
std::string sha256FileHex(const std::filesystem::path& file);

} // namespace zelvo
