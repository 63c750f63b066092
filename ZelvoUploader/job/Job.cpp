#include "Job.h"

#include <algorithm>
#include <cctype>

#include "WorkFolder.h"
#include "media/Ladder.h"
#include "media/Poster.h"
#include "media/Remux.h"
#include "media/Transcode.h"

namespace zelvo {

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// The extension as written ("MOV" stays "MOV"); "mp4" when there is none.
std::string extensionOf(const fs::path& file)
{
    std::string ext = file.extension().string();
    return ext.size() > 1 ? ext.substr(1) : "mp4";
}

std::string mediaTypeFor(std::string ext)
{
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "mov")
        return "video/quicktime";
    if (ext == "m4v")
        return "video/x-m4v";
    return "video/mp4";
}

void removeQuietly(const fs::path& file)
{
    std::error_code ec;
    fs::remove(file, ec);
}

void throwIfStopped(std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancelledError();
}

ZelvoAPI::ProgressFn forward(const ReportFn& report, std::string stage)
{
    return [&report, stage = std::move(stage)](double fraction) {
        if (report)
            report(stage, fraction);
    };
}

// The rewrapped or re-encoded main file at `main`.
void prepareMain(const fs::path& source, const fs::path& main, const MediaInfo& info, const ReportFn& report,
                 std::stop_token stop)
{
    if (info.canRemux) {
        if (report)
            report("整理原画", 0);
        try {
            remux(source, main, stop);
            throwIfStopped(stop);
            return;
        } catch (...) {
            throwIfStopped(stop);
            // A file that will not rewrap is re-encoded instead.
        }
    }
    (void)transcode(source, main, info, std::nullopt, mainBitrate(info), forward(report, "转码 原画"), stop);
}

// Sends the parts and completes; on any failure the upload is aborted
// (even after cancellation) before the error goes on.
template <class T>
T uploadAndComplete(const ZelvoAPI& api, const fs::path& file, const std::string& path, const UploadStart& start,
                    const ReportFn& report, const std::string& stage, std::stop_token stop)
{
    try {
        auto parts = api.uploadParts(file, path, start, forward(report, stage), stop);
        return api.complete<T>(path, start.uploadId, parts, stop);
    } catch (...) {
        api.abort(path, start.uploadId);
        throw;
    }
}

void sendPoster(const ZelvoAPI& api, const fs::path& source, const MediaInfo& info, const std::string& versionPath,
                std::stop_token stop)
{
    try {
        std::string jpeg = posterJPEG(source, info.duration, stop);
        api.putPoster(versionPath, jpeg, stop);
    } catch (...) {
        // A version without a poster is still a version; cancellation shows
        // up at the next rendition step.
    }
}

void makeRendition(const ZelvoAPI& api, const fs::path& source, const MediaInfo& info, int q,
                   const fs::path& destination, const std::string& versionPath, const ReportFn& report,
                   std::stop_token stop, const SizeFn& uploading)
{
    const std::string label = std::to_string(q) + "p";
    FrameSize size = transcode(source, destination, info, q, renditionBitrate(q, info),
                               forward(report, "转码 " + label), stop);
    const std::int64_t bytes = fileSize(destination);
    Json body{{"quality", q}, {"size", bytes}, {"width", size.width}, {"height", size.height}};
    UploadStart start = api.json<UploadStart>("POST", versionPath + "/renditions", body, stop);
    if (uploading)
        uploading(bytes);
    const std::string path = versionPath + "/renditions/" + std::to_string(q);
    (void)uploadAndComplete<QualityAnswer>(api, destination, path, start, report, "上传 " + label, stop);
}

} // namespace

JobResult runJob(const ZelvoAPI& api, const fs::path& file, const MediaInfo& info, const JobOptions& opt,
                 const ReportFn& report, std::stop_token stop, const SizeFn& uploading, const StepFn& step)
{
    WorkFolder work;

    const fs::path upload = opt.rawOriginal ? file : work / "main.mp4";
    if (!opt.rawOriginal)
        prepareMain(file, upload, info, report, stop);

    const std::string versions = "/projects/" + opt.projectId + "/versions";
    const std::string ext = extensionOf(upload);
    const std::int64_t size = fileSize(upload);
    Json body{{"name", opt.name + "." + ext},
              {"size", size},
              {"type", mediaTypeFor(ext)},
              {"duration", info.duration},
              {"width", info.width},
              {"height", info.height}};
    UploadStart start = api.json<UploadStart>("POST", versions, body, stop);
    if (!start.versionId)
        throw AppError("服务器返回不完整");
    const std::string versionPath = versions + "/" + *start.versionId;

    JobResult result;
    if (uploading)
        uploading(size);
    result.version = uploadAndComplete<VersionInfo>(api, upload, versionPath, start, report, "上传 原画", stop);
    if (step)
        step(result);
    if (upload != file)
        removeQuietly(upload);

    sendPoster(api, file, info, versionPath, stop);

    std::vector<int> qualities = opt.qualities;
    std::stable_sort(qualities.begin(), qualities.end(), std::greater<int>());
    for (int q : qualities) {
        const fs::path destination = work / ("q" + std::to_string(q) + ".mp4");
        try {
            makeRendition(api, file, info, q, destination, versionPath, report, stop, uploading);
            result.renditions.push_back(q);
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& e) {
            throwIfStopped(stop);
            result.failures.push_back(std::to_string(q) + "p：" + describe(e));
        }
        removeQuietly(destination);
        if (step)
            step(result);
    }
    return result;
}

} // namespace zelvo
