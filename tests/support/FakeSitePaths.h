// The addresses under which tests script a fake site: its project "p1" and
// that project's version "v1".
#pragma once

#include <string>

namespace zelvo::test {

inline const std::string kApi = "/api/zelvo";
inline const std::string kVersions = kApi + "/projects/p1/versions";
inline const std::string kVersion = kVersions + "/v1";

} // namespace zelvo::test
