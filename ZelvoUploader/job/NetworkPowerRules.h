// What the metered connection and the battery hold back, by the user's
// choices: uploads on a metered connection (unless the user said "仍然上传"
// for this once, which lasts until the connection is no longer metered) and
// transcodes on battery. Not thread-safe: one owner feeds it.
#pragma once

#include <string>

#include "job/NetworkAndPower.h"

namespace zelvo {

struct NetworkPowerChoices {
    bool notOnMetered = true;  // "按流量计费的网络上暂停上传"
    bool notOnBattery = false; // "使用电池时暂停转码"
};

struct Holds {
    bool uploads = false;
    bool transcodes = false;
    bool operator==(const Holds&) const = default;
};

class NetworkPowerRules {
public:
    explicit NetworkPowerRules(NetworkPowerChoices choices = {}) : choices_(choices) {}

    void setChoices(NetworkPowerChoices choices) { choices_ = choices; }
    void setState(NetworkAndPower state);
    void sendAnyway() { anyway_ = state_.metered; }
    Holds holds() const;
    NetworkAndPower state() const { return state_; }

    // One line on why uploads or transcodes wait now; empty when nothing does.
    std::string uploadsLine() const;
    std::string transcodesLine() const;

private:
    NetworkPowerChoices choices_;
    NetworkAndPower state_;
    bool anyway_ = false;
};

} // namespace zelvo
