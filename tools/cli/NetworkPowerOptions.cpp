#include "NetworkPowerOptions.h"

#include <cstdio>
#include <mutex>

#include "LinkOptions.h"
#include "Site.h"
#include "common/Messages.h"
#include "job/NetworkAndPower.h"
#include "job/NetworkPowerRules.h"

namespace zelvo::cli {

namespace {

NetworkPowerChoices& asked()
{
    // Nothing unless asked: the window's defaults are not the command's.
    static NetworkPowerChoices choices{false, false};
    return choices;
}

// The watcher, its rules and the gate they set, for the program's life.
struct Watch {
    std::shared_ptr<HoldGate> gate = std::make_shared<HoldGate>();
    std::mutex mutex;
    NetworkPowerRules rules;
    Holds said;
    std::unique_ptr<NetworkAndPowerWatcher> watcher;

    explicit Watch(NetworkPowerChoices choices) : rules(choices)
    {
        watcher = std::make_unique<NetworkAndPowerWatcher>([this](NetworkAndPower state) { changed(state); });
    }

    void changed(NetworkAndPower state)
    {
        std::lock_guard lock(mutex);
        rules.setState(state);
        const Holds now = rules.holds();
        if (now.uploads != said.uploads)
            std::fprintf(stderr, "\n%s\n", now.uploads ? rules.uploadsLine().c_str() : _("不再按流量计费：上传继续"));
        if (now.transcodes != said.transcodes)
            std::fprintf(stderr, "\n%s\n", now.transcodes ? rules.transcodesLine().c_str() : _("已接上电源：转码继续"));
        // Uploads pause through the program's link: its connections close at
        // once and a part not yet acknowledged goes again, whole, afterwards
        // (waiting inside the job's events would stall the other
        // connections mid-part). Transcodes wait at the gate.
        if (now.uploads != said.uploads) {
            if (now.uploads)
                programLink()->pause(PauseReason::Metered);
            else
                programLink()->resume(PauseReason::Metered);
        }
        said = now;
        gate->holdTranscodes(now.transcodes);
    }
};

bool storedTrue(const char* key)
{
    try {
        return storedSetting(key).value_or("") == "true";
    } catch (...) {
        return false; // an unreadable settings file asks for nothing
    }
}

} // namespace

bool applyNetworkPowerOption(const std::string& option)
{
    if (option == "--not-on-metered")
        asked().notOnMetered = true;
    else if (option == "--not-on-battery")
        asked().notOnBattery = true;
    else
        return false;
    return true;
}

std::shared_ptr<const HoldGate> programHolds()
{
    static std::unique_ptr<Watch> watch = [] {
        NetworkPowerChoices choices = asked();
        choices.notOnMetered = choices.notOnMetered || storedTrue("notOnMetered");
        choices.notOnBattery = choices.notOnBattery || storedTrue("notOnBattery");
        return choices.notOnMetered || choices.notOnBattery ? std::make_unique<Watch>(choices) : nullptr;
    }();
    return watch ? watch->gate : nullptr;
}

} // namespace zelvo::cli
