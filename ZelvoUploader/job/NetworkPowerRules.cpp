/*
 * Combines the user's choices with the latest state into holds, computed anew on each call, and
 * words them for display.
 */
#include "job/NetworkPowerRules.h"

#include "common/Messages.h"

namespace zelvo {

void NetworkPowerRules::setState(NetworkAndPower state)
{
    state_ = state;
    // "For this once" ends with the metered connection.
    if (!state_.metered)
        anyway_ = false;
}

Holds NetworkPowerRules::holds() const
{
    // `anyway_` lifts only the upload hold; with the default choices, metered and on battery gives
    // {true, false}.
    return {choices_.notOnMetered && state_.metered && !anyway_, choices_.notOnBattery && state_.onBattery};
}

std::string NetworkPowerRules::uploadsLine() const
{
    return holds().uploads ? _("按流量计费的网络：上传已暂停，不再按流量计费时自动继续") : std::string();
}

std::string NetworkPowerRules::transcodesLine() const
{
    return holds().transcodes ? _("正在使用电池：转码已暂停，接上电源后自动继续") : std::string();
}

} // namespace zelvo
