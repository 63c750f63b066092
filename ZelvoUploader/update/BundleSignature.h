// The bundle signature: a manifest of every file in the bundle (relative
// path, type, mode, SHA-256, link target), signed with Ed25519. The signing
// team is derived from the public key, so two bundles share a team only when
// one key signed both.
//
// Inside the bundle:  _signature/manifest.json   the canonical manifest bytes
//                     _signature/signature       hex Ed25519 signature of them
//                     _signature/key             hex public key
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelvo {

// The signer could not sign, or a key file is unusable.
class SigningError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SigningKey {
    std::string secretKey; // raw, 64 bytes
    std::string publicKey; // raw, 32 bytes
};

SigningKey makeSigningKey();
// The private key file is created new with mode 0600 (an existing file is
// never overwritten); the public key file holds the hex public key.
void writeSigningKey(const SigningKey& key, const std::filesystem::path& privateFile,
                     const std::filesystem::path& publicFile);
SigningKey readSigningKey(const std::filesystem::path& privateFile);

// Team identifier of a raw public key: 32 base32 characters of its SHA-256.
std::string teamOfKey(std::string_view publicKey);

// Signs the bundle in place, replacing an earlier signature. First gives
// every folder mode 0755 and every file 0755 or 0644 (by its execute bits),
// as unpacking an update does. Refuses special files, set-id and sticky
// files, links that leave the bundle and names that are not UTF-8 or hold
// control characters.
void signBundle(const std::filesystem::path& bundle, const SigningKey& key);

// What is wrong with the bundle's signature, or none when it is intact: the
// signature is valid for its key, and the bundle holds exactly the listed
// entries with the listed types, modes, contents and link targets. Every
// folder (the bundle's own and the signature's too) must be 0755 and every
// file 0644 or 0755: nothing set-id, sticky or writable by others.
std::optional<std::string> bundleSignatureProblem(const std::filesystem::path& bundle);

// The team of the key a bundle carries, "" when it carries none. Reading the
// team does not verify the bundle.
std::string bundleTeam(const std::filesystem::path& bundle);

} // namespace zelvo
