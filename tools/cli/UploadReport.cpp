/*
 * Reports a version that already exists, in two streams: reportUpload writes failures and the
 * closing line to stderr, then has printVersion write the address or JSON to stdout, and turns the
 * same result into an exit status. notMade serves both, so the list on stderr and the one in the
 * JSON agree.
 */
#include "UploadReport.h"

#include <algorithm>
#include <cstdio>

#include "ExitCodes.h"
#include "JsonOut.h"
#include "UploadChecks.h"
#include "Utf8Text.h"
#include "common/Messages.h"

namespace zelvo::cli {

namespace {

// Asked for but neither made nor failed: cut off by the cancel.
std::vector<int> notMade(const UploadEnd& end)
{
    std::vector<int> out;
    // With 1080, 720 and 480 asked, 1080 among the renditions and a failure starting "720p：", only
    // 480 is returned. The label goes through the same translation lookup as other texts, and must
    // match the start of the failure note exactly.
    for (int q : end.asked) {
        // The start of the job's note of a failed rendition.
        const std::string label = fill(_("%1p：%2"), {std::to_string(q), ""});
        const bool made =
            std::find(end.result.renditions.begin(), end.result.renditions.end(), q) != end.result.renditions.end();
        const bool failed = std::any_of(end.result.failures.begin(), end.result.failures.end(),
                                        [&](const std::string& f) { return f.rfind(label, 0) == 0; });
        if (!made && !failed)
            out.push_back(q);
    }
    return out;
}

} // namespace

void printVersion(const UploadEnd& end, bool json)
{
    const JobResult& r = end.result;
    if (!json) {
        std::printf("%s\n", printable(end.address).c_str());
        return;
    }
    nlohmann::ordered_json out{
        {"versionId", r.version.id},
        {"number", r.version.number},
        {"address", end.address},
        {"renditions", r.renditions},
        {"failures", r.failures},
        {"cancelled", end.cancelled},
        {"notMade", end.cancelled ? notMade(end) : std::vector<int>{}},
    };
    if (!end.file.empty()) {
        // ordered_json keeps insertion order, so starting from `file` and merging the rest puts
        // the film first in the object.
        nlohmann::ordered_json named{{"file", end.file}};
        named.update(out);
        out = std::move(named);
    }
    printJson(out);
}

int reportUpload(const UploadEnd& end, bool json)
{
    const JobResult& r = end.result;
    const std::vector<int> skipped = end.cancelled ? notMade(end) : std::vector<int>{};
    const std::string lead = end.label.empty() ? "" : printable(end.label) + " ";
    for (const std::string& failure : r.failures)
        std::fprintf(stderr, "%s%s\n", lead.c_str(), printable(failure).c_str());
    if (!skipped.empty())
        std::fprintf(stderr, _("%s已取消，没有做：%s\n"), lead.c_str(), qualityList(skipped).c_str());

    // For the label "[2/5] a.mp4" and version 3 this gives "[2/5] a.mp4 V3"; without a label just
    // "V3".
    const std::string version = lead + "V" + std::to_string(r.version.number);
    if (end.cancelled)
        std::fprintf(stderr, _("%s 已上传（其余已取消）\n"), version.c_str());
    else if (r.failures.empty())
        std::fprintf(stderr, _("%s 上传完成\n"), version.c_str());
    else
        std::fprintf(stderr,
                     P_("%s 上传完成，%zu 个清晰度没做成\n", "%s 上传完成，%zu 个清晰度没做成\n", r.failures.size()),
                     version.c_str(), r.failures.size());

    printVersion(end, json);
    // A cancel outranks failed renditions: with both, the status is kExitCancelled, not
    // kExitPartly.
    if (end.cancelled)
        return kExitCancelled;
    return r.failures.empty() ? kExitDone : kExitPartly;
}

} // namespace zelvo::cli
