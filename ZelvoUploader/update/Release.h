// The release manifest that the site serves at "zelvo-app/latest.json".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "service/Records.h"

namespace zelvo {

struct Release {
    std::string version;    // shown to the user only
    std::int64_t build = 0; // newer when above the running build
    std::optional<std::string> notes;
    std::string zip;    // absolute, or relative to the site's base
    std::string sha256; // of the zip, hex in either case

    bool operator==(const Release&) const = default;
};

template <>
struct Decode<Release> {
    static Release from(const nlohmann::json& j);
};

} // namespace zelvo
