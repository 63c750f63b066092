// Whether the connection is metered (NetworkManager's `Metered`: yes or a
// guessed yes) and whether the machine runs on battery (UPower's
// `OnBattery`), read from the system bus and followed through their
// PropertiesChanged signals on a thread of its own. Where the bus or a
// service is missing the answer is "no": nothing is held back for want of
// knowing. Plain C++ (sd-bus); the system bus is the one
// DBUS_SYSTEM_BUS_ADDRESS names, if set.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace zelvo {

struct NetworkAndPower {
    bool metered = false;
    bool onBattery = false;
    bool operator==(const NetworkAndPower&) const = default;
};

class NetworkAndPowerWatcher {
public:
    // Called with the state read first (before the constructor returns)
    // and then, on the watcher's thread, after every change.
    using Changed = std::function<void(NetworkAndPower)>;

    explicit NetworkAndPowerWatcher(Changed changed);
    ~NetworkAndPowerWatcher();
    NetworkAndPowerWatcher(const NetworkAndPowerWatcher&) = delete;
    NetworkAndPowerWatcher& operator=(const NetworkAndPowerWatcher&) = delete;

    NetworkAndPower now() const { return {metered_.load(), onBattery_.load()}; }

private:
    struct Bus;
    void run(Bus& bus, std::promise<void>& first);
    void update(NetworkAndPower state);

    Changed changed_;
    std::atomic<bool> metered_{false};
    std::atomic<bool> onBattery_{false};
    bool told_ = false;
    int wake_[2] = {-1, -1}; // written to end the thread
    std::unique_ptr<Bus> bus_;
    std::thread thread_;
};

} // namespace zelvo
