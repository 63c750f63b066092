// `zelvo diagnose`: what support needs to know, on stdout, to be copied into
// a message. The same report as the window's "复制诊断信息".
#include <cstdio>
#include <optional>

#include "Command.h"
#include "ExitCodes.h"
#include "SettingsFile.h"
#include "Site.h"
#include "common/Log.h"
#include "common/Messages.h"
#include "job/Diagnosis.h"

namespace zelvo::cli {

int runDiagnose(std::span<char* const> args)
{
    if (!args.empty())
        return usageError("zelvo diagnose");
    DiagnosisFacts facts;
    facts.program = "zelvo " ZELVO_VERSION " (build " ZELVO_BUILD_TEXT ")";
    facts.versions = {{"Qt", _("不用（命令行工具不链接 Qt）")}};
    facts.settingsFile = settingsFilePath();
    facts.logFile = logPath();
    std::optional<ZelvoAPI> api;
    try {
        api = siteClient();
    } catch (const AppError& e) {
        facts.siteProblem = e.what();
    }
    const std::string report = diagnosis(api ? &*api : nullptr, JournalStore(), facts);
    std::fwrite(report.data(), 1, report.size(), stdout);
    return kExitDone;
}

} // namespace zelvo::cli
