// Arbitrary bytes as the body of a site answer: every record either decodes
// or fails with DecodeError, and the status check of an error answer always
// yields an APIError. Anything else escaping is a finding.
#include <cstdint>
#include <string>
#include <vector>

#include "service/Errors.h"
#include "service/JsonRead.h"
#include "service/Records.h"
#include "service/ZelvoAPI.h"

namespace {

template <class T>
void tryDecode(const nlohmann::json& j)
{
    try {
        (void)zelvo::decode<T>(j);
    } catch (const zelvo::DecodeError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string body(reinterpret_cast<const char*>(data), size);

    zelvo::HttpResponse answer{size % 2 ? 404 : 502, "application/json", body};
    try {
        (void)zelvo::ZelvoAPI::check(answer);
        __builtin_trap(); // an error status never passes
    } catch (const zelvo::APIError& e) {
        if (e.status() != answer.status)
            __builtin_trap();
    }

    nlohmann::json j;
    try {
        j = zelvo::json::parse(body);
    } catch (const zelvo::DecodeError&) {
        return 0;
    }
    using namespace zelvo;
    tryDecode<Project>(j);
    tryDecode<Account>(j);
    tryDecode<UploadStart>(j);
    tryDecode<PartDone>(j);
    tryDecode<VersionInfo>(j);
    tryDecode<MeAnswer>(j);
    tryDecode<QualityAnswer>(j);
    tryDecode<std::optional<OK>>(j);
    tryDecode<std::vector<Project>>(j);
    tryDecode<std::vector<PartDone>>(j);
    return 0;
}
