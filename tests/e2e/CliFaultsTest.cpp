// Every request of an upload under every kind of failure, against the real
// `zelvo` and `zelvo-site --test-faults`: a temporary failure is retried and
// the upload made, or kept once the retries run out and continued by the next
// run without sending an acknowledged part again; a forgotten upload starts
// afresh; a refusal fails with the site's message. Never an abort of a kept
// upload, never a second version.
#include <algorithm>
#include <cstdlib>

#include "CliSiteFixture.h"
#include "support/MovieFixtures.h"

using namespace zelvo;
using namespace zelvo::test;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

enum class Outcome {
    Retried, // retry lines, then made in the same run
    Kept,    // kept (exit 1), continued by the next run
    Fresh,   // started afresh in one line, made in the same run
    Failed,  // exit 1 with the site's message, nothing kept
};

struct FaultStep {
    const char* name;
    const char* method;
    const char* path;      // pattern of the request's path
    bool rendition;        // the film is sent with a 540p rendition
    std::size_t before;    // requests that pass before the fault
    const char* retry;     // how a retry of it begins: the step it belongs to, the request
    std::int64_t part = 0; // only requests for this part number
};

const FaultStep kVersionStart{"VersionStart", "POST", "*/versions", false, 0, "上传 原画：开始上传请求第 1 次没成功"};
const FaultStep kPart{"Part", "PUT", "*/part", false, 0, "上传 原画：第 2 块第 1 次没成功", 2}; // a later part
const FaultStep kComplete{"Complete", "POST", "*/complete", false, 0, "上传 原画：完成上传请求第 1 次没成功"};
const FaultStep kRenditionStart{
    "RenditionStart", "POST", "*/renditions", true, 0, "上传 540p：开始上传请求第 1 次没成功"};

struct Fault {
    const char* name;
    Json answer;      // one scripted answer
    int times;        // in a row
    const char* says; // in the first run's error output
    // The small calls' limit for the first run (ZELVO_SMALL_CALL_LIMIT,
    // seconds); 0 keeps the 2 minutes.
    int smallCallLimit = 0;
};

const Fault kDropped{"Dropped", {{"drop", true}}, 6, "网络连接中断了"};
const Fault k502{"BadGateway", {{"status", 502}, {"body", {{"error", "网关坏了"}}}}, 6, "网关坏了"};
const Fault k503{"Unavailable", {{"status", 503}, {"body", {{"error", "正忙"}}}}, 1, "正忙"};
const Fault k429{"TooMany", {{"status", 429}, {"body", {{"error", "慢一点"}}}}, 2, "慢一点"};
const Fault k408{"Timeout", {{"status", 408}, {"body", {{"error", "等太久了"}}}}, 1, "等太久了"};
const Fault k401{"SignedOut", {{"status", 401}, {"body", {{"error", "请先登录"}}}}, 1, "请先登录"};
const Fault k404{"Gone", {{"status", 404}, {"body", {{"error", "没有这个东西"}}}}, 1, "没有这个东西"};
// A captive portal's or a proxy's page in a 200: unreadable, so temporary.
const Json kPortalPage{{"status", 200}, {"text", "<html><body>请先登录无线网络</body></html>"}};
const Fault kWebPage{"WebPage", kPortalPage, 1, "服务器返回的数据读不懂"};
const Fault kWebPageStays{"WebPageStays", kPortalPage, 6, "服务器返回的数据读不懂"};
// A byte every 100 ms for 40 s: every attempt would last the whole limit.
const Fault kTrickle{
    "Trickle",
    {{"status", 200}, {"text", std::string(400, ' ') + "{}"}, {"contentType", "application/json"}, {"trickleMs", 100}},
    1,
    "连接超时了",
    4};

struct Row {
    Fault fault;
    FaultStep step;
    Outcome outcome;
};

void PrintTo(const Row& r, std::ostream* out)
{
    *out << r.fault.name << "At" << r.step.name;
}

std::vector<Row> rows()
{
    std::vector<Row> out;
    for (const FaultStep& s : {kVersionStart, kPart, kComplete, kRenditionStart}) {
        out.push_back({kDropped, s, Outcome::Kept});
        out.push_back({k502, s, Outcome::Kept});
        out.push_back({k503, s, Outcome::Retried});
        out.push_back({k429, s, Outcome::Retried});
        out.push_back({k408, s, Outcome::Retried});
        out.push_back({k401, s, Outcome::Kept});
        out.push_back({k404, s, s.name == kVersionStart.name ? Outcome::Failed : Outcome::Fresh});
        out.push_back({kWebPage, s, Outcome::Retried});
        out.push_back({kWebPageStays, s, Outcome::Kept});
    }
    // The attempts of a small call and the waits between them end within
    // its limit together: one attempt here, then the upload is kept.
    out.push_back({kTrickle, kVersionStart, Outcome::Kept});
    return out;
}

class CliFaults : public CliSiteTest, public ::testing::WithParamInterface<Row> {
protected:
    // 720p, a second long: several parts of 64 KiB, and a 540p rendition.
    fs::path film()
    {
        fs::path f = dir / "film.mp4";
        fs::copy_file(
            makeMovie(MovieSpec{.width = 1280, .height = 720, .duration = 1, .container = "mp4", .videoBitrate = "2M"}),
            f);
        return f;
    }

    // Completed versions of the project, as the site keeps them.
    std::size_t versions(const std::string& projectId)
    {
        std::size_t n = 0;
        Json state = Json::parse(readAll(data() / "state.json"), nullptr, false);
        if (state.is_object())
            for (const Json& p : state["projects"])
                if (p["id"] == projectId)
                    for (const Json& v : p["versions"])
                        n += v.value("number", 0) > 0;
        return n;
    }
};

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_P(CliFaults, OneRuleForEveryRequest)
{
    const Row& row = GetParam();
    const std::string projectId = signInWithProject();
    const fs::path movie = film();
    std::vector<std::string> args{
        "upload", movie.string(), "--project", projectId, "--raw", "--quality", row.step.rendition ? "540" : "none"};
    Json answers = Json::array();
    for (std::size_t i = 0; i < row.step.before; ++i)
        answers.push_back(Json::object());
    for (int i = 0; i < row.fault.times; ++i)
        answers.push_back(row.fault.answer);
    Json script{{"method", row.step.method}, {"path", row.step.path}, {"answers", answers}};
    if (row.step.part)
        script["part"] = row.step.part;
    fault(script);

    if (row.fault.smallCallLimit)
        ::setenv("ZELVO_SMALL_CALL_LIMIT", std::to_string(row.fault.smallCallLimit).c_str(), 1);
    ProgramResult first = zelvo(args);
    ::unsetenv("ZELVO_SMALL_CALL_LIMIT");
    SCOPED_TRACE(first.err);
    if (row.fault.smallCallLimit) {
        const Json seen = Json::parse(fetch("GET", "/__test/requests").body);
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                                [&](const Json& r) {
                                    const std::string line = r.get<std::string>();
                                    return line.starts_with(std::string(row.step.method) + " ") &&
                                           line.ends_with(std::string(row.step.path).substr(1));
                                }),
                  1)
            << "tried again past the limit";
    }
    std::string version = versionOf(first.out);
    switch (row.outcome) {
    case Outcome::Retried:
        EXPECT_EQ(first.status, 0);
        EXPECT_TRUE(has(first.err, "第 1 次没成功（" + std::string(row.fault.says)));
        EXPECT_TRUE(has(first.err, row.step.retry)) << "the retry names another step";
        EXPECT_TRUE(has(first.err, "上传完成"));
        break;
    case Outcome::Fresh:
        EXPECT_EQ(first.status, 0);
        EXPECT_TRUE(has(first.err, row.step.rendition ? "栎映台已不认得这个版本" : "栎映台已不认得没传完的文件"));
        EXPECT_TRUE(has(first.err, "上传完成"));
        EXPECT_TRUE(emptyDir(data() / "uploads")) << "the forgotten upload was not aborted";
        break;
    case Outcome::Failed:
        EXPECT_EQ(first.status, 1);
        EXPECT_TRUE(has(first.err, row.fault.says));
        EXPECT_FALSE(has(first.err, "已保留"));
        EXPECT_TRUE(journal().is_null());
        EXPECT_EQ(versions(projectId), 0u);
        break;
    case Outcome::Kept: {
        EXPECT_EQ(first.status, 1);
        EXPECT_EQ(first.out, "");
        EXPECT_TRUE(has(first.err, row.fault.says));
        EXPECT_TRUE(has(first.err, "这次上传已保留"));
        EXPECT_FALSE(has(first.err, "上传完成"));
        const Json kept = journal();
        ASSERT_TRUE(kept.is_object()) << "nothing kept";
        std::string earlier;
        if (kept.contains("version") && kept["version"].is_object())
            earlier = kept["version"]["id"];
        else if (kept.contains("upload") && kept["upload"].is_object())
            earlier = kept["upload"]["path"].get<std::string>().substr(
                kept["upload"]["path"].get<std::string>().rfind('/') + 1);
        // A kept upload is not aborted: its acknowledged parts stay on the site.
        if (kept.contains("upload") && kept["upload"].is_object()) {
            EXPECT_FALSE(emptyDir(data() / "uploads"));
        }
        tripwireForKeptUpload(kept);

        ProgramResult again = zelvo(args);
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(has(again.err, "接着上次没传完的上传")) << again.err;
        version = versionOf(again.out);
        if (!earlier.empty()) {
            EXPECT_EQ(version, earlier);
        }
        break;
    }
    }
    if (row.outcome != Outcome::Failed) {
        EXPECT_FALSE(version.empty());
        // A rendition start refused with 404 means the version is gone, and
        // the job makes it again; here the site only said so, so the first
        // one is still there.
        const bool versionGone = row.outcome == Outcome::Fresh && row.step.rendition;
        EXPECT_EQ(versions(projectId), versionGone ? 2u : 1u) << "a second version";
        EXPECT_FALSE(pageLink(projectId, version, "id=\"main\"").empty());
        if (row.step.rendition) {
            EXPECT_FALSE(pageLink(projectId, version, "data-quality=\"540\"").empty());
        }
    }
    EXPECT_TRUE(journal().is_null());
    EXPECT_TRUE(emptyDir(work()));
    EXPECT_TRUE(emptyDir(data() / "uploads")) << "an unfinished upload is left on the site";
}

INSTANTIATE_TEST_SUITE_P(FaultTimesStep, CliFaults, ::testing::ValuesIn(rows()), [](const auto& info) {
    return std::string(info.param.fault.name) + "At" + info.param.step.name;
});
