// A private message bus standing in for the system bus, with a stand-in
// NetworkManager and UPower on it (tests/support/network-power-stand-in)
// whose `Metered` and `OnBattery` the test switches. While it lives,
// DBUS_SYSTEM_BUS_ADDRESS names it, in this process and its children.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>

#include "support/TempDir.h"

namespace zelvo::test {

class StandInSystemBus {
public:
    // Starts the bus, and the services unless `services` is false (then
    // `startServices` does, later).
    explicit StandInSystemBus(bool services = true);
    ~StandInSystemBus();
    StandInSystemBus(const StandInSystemBus&) = delete;
    StandInSystemBus& operator=(const StandInSystemBus&) = delete;

    const std::string& address() const { return address_; }
    void startServices();
    // NetworkManager's number (1 yes, 2 no, 3 guessed yes, 4 guessed no).
    void setMetered(int value) { say("metered " + std::to_string(value)); }
    void setOnBattery(bool on) { say(on ? "battery 1" : "battery 0"); }

private:
    void say(const std::string& line);
    void restoreAddress() const;

    TempDir dir_;
    std::string address_;
    std::string oldAddress_;
    bool hadAddress_ = false;
    pid_t bus_ = -1;
    pid_t services_ = -1;
    std::FILE* toServices_ = nullptr;
    std::FILE* fromServices_ = nullptr;
};

} // namespace zelvo::test
