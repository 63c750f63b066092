/*
 * Uploads a list of films one after another and sums up the outcome in the exit status. Operands
 * are first expanded into films, which are then all probed, and the requested qualities are
 * checked against the results before the project is checked and the loop starts. A film that fails
 * is noted and the batch goes on, whereas a stop ends the run at once. Results of probing are
 * matched to films by index, so the two lists must keep the same order.
 */
#include "UploadBatch.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "ErrorText.h"
#include "ExitCodes.h"
#include "FilmUpload.h"
#include "StopOnSignal.h"
#include "Terminal.h"
#include "UploadChecks.h"
#include "Utf8Text.h"
#include "common/Messages.h"
#include "job/FilmFiles.h"
#include "media/Ladder.h"
#include "media/UploadChoices.h"

namespace zelvo::cli {

namespace fs = std::filesystem;

namespace {

// The films named and those directly in the folders named, each once, in
// the order given (a folder's by name). A missing operand is a usage error.
std::vector<fs::path> filmsOf(const std::vector<std::string>& operands)
{
    std::vector<fs::path> films;
    std::set<fs::path> seen;
    auto add = [&](const fs::path& film) {
        // Compares canonical paths, so a film named directly and again through its folder or a
        // symbolic link is added once. The path as given is what goes into the list.
        if (seen.insert(fs::weakly_canonical(film)).second)
            films.push_back(film);
    };
    for (const std::string& operand : operands) {
        // With an error code, fs::status does not throw; a missing path is then neither folder nor
        // file and reaches the usage error below.
        std::error_code ec;
        const fs::file_status status = fs::status(operand, ec);
        if (fs::is_directory(status)) {
            FolderFilms found = filmsInFolder(operand);
            if (found.skipped > 0)
                std::fprintf(stderr,
                             P_("%s：跳过 %d 个不是影片的文件\n", "%s：跳过 %d 个不是影片的文件\n",
                                static_cast<unsigned long>(found.skipped)),
                             printable(operand).c_str(), found.skipped);
            if (found.films.empty())
                std::fprintf(stderr, _("%s：里面没有影片\n"), printable(operand).c_str());
            for (const fs::path& film : found.films)
                add(film);
        } else if (fs::is_regular_file(status)) {
            add(operand);
        } else {
            throw UsageError(fill(_("找不到这个文件：%1"), {printable(operand)}));
        }
    }
    return films;
}

} // namespace

// The qualities to make for one film: the default choice if none were asked for, otherwise the
// wish matched against what the film allows. The result can lack some of the wish, which
// runUploadBatch reports per film.
std::vector<int> qualitiesOffered(const std::optional<std::vector<int>>& wanted, const MediaInfo& info)
{
    if (!wanted)
        return chooseQualities(std::nullopt, info);
    return chosenQualities(availableQualities(info), {wanted->begin(), wanted->end()});
}

int runUploadBatch(const UploadRequest& request)
{
    // Everything that can be refused is refused before anything is sent:
    // missing files, a name for several films, a quality no film offers.
    const std::vector<fs::path> films = filmsOf(request.operands);
    if (films.empty())
        throw UsageError(_("没有可以上传的影片"));
    if (request.name && films.size() > 1)
        throw UsageError(_("--name 只能用于一部影片（几部影片各用自己的文件名）"));
    // Made before the probing, both to supply its stop token and because new threads inherit the
    // blocked signal mask. A thread started earlier could receive Ctrl-C with its default action
    // and end the process.
    StopOnSignal stopper;
    const std::vector<Measured> measured = probeAll(films, stopper.token());
    if (request.wanted) {
        // A quality is refused only if no film at all offers it; one that suits just some films
        // passes here. Films that could not be probed offer nothing, and a quality asked for twice
        // is named once.
        std::vector<int> nowhere;
        for (int q : *request.wanted) {
            bool offered = std::any_of(measured.begin(), measured.end(), [&](const Measured& m) {
                const std::vector<int> offers = m.info ? availableQualities(*m.info) : std::vector<int>{};
                return std::find(offers.begin(), offers.end(), q) != offers.end();
            });
            if (!offered && std::find(nowhere.begin(), nowhere.end(), q) == nowhere.end())
                nowhere.push_back(q);
        }
        if (!nowhere.empty())
            throw UsageError(fill(_("这些影片都做不了 %1"), {qualityList(nowhere)}));
    }

    ProgressLine line(stderrIsTerminal());
    FilmRunner runner(RunChoices{request.projectId, request.json, request.restart, request.oneStepAtATime}, stopper,
                      line);
    runner.checkProject();

    // A rerun of the same command skips the films it made before, so that
    // an interrupted batch goes on where it stopped.
    const std::size_t total = films.size();
    // `made` counts finished films including those from earlier runs, `before` just the latter,
    // and `whole` those without a failed part. So `before` and `whole` never exceed `made`.
    std::size_t made = 0, whole = 0, before = 0;
    std::vector<std::string> notMade;
    for (std::size_t i = 0; i < total; ++i) {
        const fs::path& film = films[i];
        const std::string label =
            "[" + std::to_string(i + 1) + "/" + std::to_string(total) + "] " + film.filename().string();
        std::fprintf(stderr, "%s\n", printable(label).c_str());
        // A film that could not be probed is reported and remembered, but does not stop the
        // others.
        if (!measured[i].info) {
            const std::string why = userMessage(measured[i].error);
            runner.notMade(film, label, why);
            notMade.push_back(fill(_("%1：%2"), {label, why}));
            continue;
        }
        const MediaInfo& info = *measured[i].info;
        JobOptions opt{request.projectId, versionName(request.name, film), qualitiesOffered(request.wanted, info),
                       request.raw};
        if (request.wanted) {
            // Told per film, since the check above only covers the batch: with 1080 and 2160 asked
            // for, a film that offers just 1080 gets a note about 2160 and is still uploaded.
            std::vector<int> cannot;
            for (int q : *request.wanted)
                if (std::find(opt.qualities.begin(), opt.qualities.end(), q) == opt.qualities.end())
                    cannot.push_back(q);
            if (!cannot.empty())
                std::fprintf(stderr, _("%s 做不了 %s，不做\n"), printable(label).c_str(), qualityList(cannot).c_str());
        }
        const FilmEnd end = runner.run(film, info, opt, FilmWay{.label = label, .skipMade = !request.again});
        // A film made earlier counts as a success, so rerunning a batch that is already complete
        // does not end as a failure.
        if (end.kind == FilmEnd::Made || end.kind == FilmEnd::MadeBefore) {
            ++made;
            before += end.kind == FilmEnd::MadeBefore ? 1 : 0;
            whole += end.result.failures.empty() ? 1 : 0;
            continue;
        }
        if (end.kind == FilmEnd::Failed) {
            notMade.push_back(fill(_("%1：%2"), {label, end.error}));
            continue;
        }
        // Ctrl-C or an interruption ends the whole run; say what was left.
        if (i + 1 < total)
            std::fprintf(stderr, P_("还有 %zu 部没有上传\n", "还有 %zu 部没有上传\n", total - i - 1), total - i - 1);
        // Leaves without the summary below; the status comes from the film that was stopped.
        return end.exitStatus;
    }

    if (!notMade.empty()) {
        std::fprintf(stderr, P_("%zu 部没有上传：\n", "%zu 部没有上传：\n", notMade.size()), notMade.size());
        for (const std::string& line : notMade)
            std::fprintf(stderr, "  %s\n", printable(line).c_str());
    }
    const std::string earlier = before > 0 ? fill(_("（其中 %1 部以前已上传）"), {std::to_string(before)}) : "";
    std::fprintf(stderr, P_("共 %zu 部，%zu 部上传完成%s%s\n", "共 %zu 部，%zu 部上传完成%s%s\n", total), total, made,
                 earlier.c_str(), made > whole ? _("（有的清晰度没做成）") : "");
    // Must come before the last test, which would call a run without a single upload partly done.
    if (made == 0)
        return kExitFailed;
    // Compares `whole`, not `made`: with 5 films all uploaded but one lacking a quality, `made` is
    // 5 and `whole` is 4, so the run counts as partly done.
    return whole == total ? kExitDone : kExitPartly;
}

} // namespace zelvo::cli
