/*
 * Builds a Release from the manifest's JSON object, checking that it is an object first; notes
 * alone may be absent.
 */
#include "Release.h"

#include "service/JsonRead.h"

namespace zelvo {

Release Decode<Release>::from(const nlohmann::json& j)
{
    const auto& o = json::object(j, "release");
    Release r;
    r.version = json::text(o, "version");
    r.build = json::integer(o, "build");
    r.notes = json::optionalText(o, "notes");
    r.zip = json::text(o, "zip");
    r.sha256 = json::text(o, "sha256");
    return r;
}

} // namespace zelvo
