/*
 * Keeps two flags, metered and on battery, in step with the system bus and reports changes through
 * one callback. The constructor opens the bus, starts a thread and waits while `run` subscribes to
 * signals, reads both services once and hands the result to `update`. From then on the thread
 * alternates between processing bus messages and sleeping in `poll`, and each new state goes
 * through `update`, which drops repeats. The destructor wakes the thread through a pipe and joins
 * it before the bus is closed.
 */
#include "job/NetworkAndPower.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <future>

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace zelvo {

namespace {

// Each name serves as both the service and the interface in the calls below. The NameOwnerChanged
// rules in `run` spell the names out again, so a change here must be made there too.
constexpr const char* nmName = "org.freedesktop.NetworkManager";
constexpr const char* nmPath = "/org/freedesktop/NetworkManager";
constexpr const char* upName = "org.freedesktop.UPower";
constexpr const char* upPath = "/org/freedesktop/UPower";

// NMMetered: 1 yes, 3 guessed yes; 0 unknown, 2 no, 4 guessed no.
bool meteredValue(std::uint32_t v)
{
    return v == 1 || v == 3;
}

bool readMetered(sd_bus* bus)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::uint32_t value = 0;
    const int r = sd_bus_get_property_trivial(bus, nmName, nmPath, nmName, "Metered", &error, 'u', &value);
    sd_bus_error_free(&error);
    return r >= 0 && meteredValue(value);
}

bool readOnBattery(sd_bus* bus)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // sd-bus stores a D-Bus boolean as an int, so this must not become a `bool`.
    int value = 0;
    const int r = sd_bus_get_property_trivial(bus, upName, upPath, upName, "OnBattery", &error, 'b', &value);
    sd_bus_error_free(&error);
    return r >= 0 && value != 0;
}

// The value of `property` (of D-Bus type `type`, 'u' or 'b') in a
// PropertiesChanged message, when it is there.
bool changedValue(sd_bus_message* m, const char* property, char type, int& out)
{
    const char* interface = nullptr;
    if (sd_bus_message_read(m, "s", &interface) < 0 || sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") < 0)
        return false;
    bool found = false;
    while (sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0)
            return found;
        if (std::strcmp(key, property) == 0) {
            const char contents[2] = {type, '\0'};
            if (type == 'u') {
                std::uint32_t v = 0;
                found = sd_bus_message_read(m, "v", contents, &v) >= 0;
                out = int(v);
            } else {
                int v = 0;
                found = sd_bus_message_read(m, "v", contents, &v) >= 0;
                out = v;
            }
        } else if (sd_bus_message_skip(m, "v") < 0) {
            return found;
        }
        // sd-bus leaves an entry only once it has been read to its end, which is why the values of
        // other keys are skipped above.
        sd_bus_message_exit_container(m);
    }
    return found;
}

} // namespace

struct NetworkAndPowerWatcher::Bus {
    sd_bus* bus = nullptr;
    ~Bus() { sd_bus_flush_close_unref(bus); }
};

NetworkAndPowerWatcher::NetworkAndPowerWatcher(Changed changed) : changed_(std::move(changed))
{
    auto bus = std::make_unique<Bus>();
    // The pipe is made only once the bus is open. If either step fails, no thread starts, the
    // local `bus` closes itself, and the callback runs on the constructing thread.
    if (sd_bus_open_system(&bus->bus) < 0 || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        update({}); // no bus: neither metered nor on battery
        return;
    }
    bus_ = std::move(bus);
    // sd-bus connections belong to one thread: the watcher's, from here on.
    // The first state is known before the constructor returns, so that
    // nothing starts on a metered connection for want of having asked.
    std::promise<void> first;
    std::future<void> read = first.get_future();
    thread_ = std::thread([this, &first] { run(*bus_, first); });
    read.wait();
}

NetworkAndPowerWatcher::~NetworkAndPowerWatcher()
{
    if (thread_.joinable()) {
        // Nothing reads this byte: it stays in the pipe, so `poll` sees it even if the thread is
        // busy now. A thread that has already ended by itself is still joinable and has to be
        // joined.
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
        thread_.join();
    }
    for (int fd : wake_)
        if (fd >= 0)
            close(fd);
}

void NetworkAndPowerWatcher::update(NetworkAndPower state)
{
    // Without `told_`, a first state of neither metered nor on battery would equal the initial
    // flags and never reach the callback.
    if (told_ && state == now())
        return;
    told_ = true;
    metered_ = state.metered;
    onBattery_ = state.onBattery;
    if (changed_)
        changed_(state);
}

void NetworkAndPowerWatcher::run(Bus& b, std::promise<void>& first)
{
    sd_bus* bus = b.bus;
    auto onNetwork = [](sd_bus_message* m, void* self, sd_bus_error*) -> int {
        auto* w = static_cast<NetworkAndPowerWatcher*>(self);
        int v = 0;
        // The signal carries a change to one flag; the other is kept from `now()`. Once the thread
        // runs, it alone writes the flags, so neither can change between this read and the update.
        if (changedValue(m, "Metered", 'u', v))
            w->update({meteredValue(std::uint32_t(v)), w->now().onBattery});
        return 0;
    };
    auto onPower = [](sd_bus_message* m, void* self, sd_bus_error*) -> int {
        auto* w = static_cast<NetworkAndPowerWatcher*>(self);
        int v = 0;
        if (changedValue(m, "OnBattery", 'b', v))
            w->update({w->now().metered, v != 0});
        return 0;
    };
    // A service that starts (or starts again) after the watcher is read anew;
    // one that goes away no longer holds anything back.
    auto onOwner = [](sd_bus_message* m, void* self, sd_bus_error*) -> int {
        auto* w = static_cast<NetworkAndPowerWatcher*>(self);
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0)
            return 0;
        sd_bus* bus = sd_bus_message_get_bus(m);
        const bool present = after && *after;
        NetworkAndPower state = w->now();
        if (std::strcmp(name, nmName) == 0)
            state.metered = present && readMetered(bus);
        else if (std::strcmp(name, upName) == 0)
            state.onBattery = present && readOnBattery(bus);
        w->update(state);
        return 0;
    };
    // The matches are in place before the first read, so no change between
    // the two is missed.
    const char* properties = "org.freedesktop.DBus.Properties";
    sd_bus_match_signal(bus, nullptr, nmName, nmPath, properties, "PropertiesChanged", onNetwork, this);
    sd_bus_match_signal(bus, nullptr, upName, upPath, properties, "PropertiesChanged", onPower, this);
    sd_bus_add_match(bus, nullptr,
                     "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged',arg0='org.freedesktop.NetworkManager'",
                     onOwner, this);
    sd_bus_add_match(bus, nullptr,
                     "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged',arg0='org.freedesktop.UPower'",
                     onOwner, this);
    // The first callback runs here, on the watcher's thread, while the constructor still waits: it
    // must not wait for the constructing thread in turn.
    update({readMetered(bus), readOnBattery(bus)});
    first.set_value();

    for (;;) {
        // Work is drained until this returns 0, because messages already queued inside sd-bus
        // would not wake `poll`.
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0)
            return; // the bus went away: the last state stands
        if (r > 0)
            continue;
        std::uint64_t until = UINT64_MAX;
        sd_bus_get_timeout(bus, &until);
        int timeout = -1;
        if (until != UINT64_MAX) {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            const std::uint64_t nowUs = std::uint64_t(ts.tv_sec) * 1000000 + std::uint64_t(ts.tv_nsec) / 1000;
            // `until` is an absolute monotonic time in microseconds, while `poll` takes a span in
            // milliseconds. The span is rounded up: 1500 µs left gives (1500 + 999) / 1000 = 2 ms.
            // Rounded down, the loop would wake early and spin until the deadline.
            timeout = until <= nowUs ? 0 : int(std::min<std::uint64_t>((until - nowUs + 999) / 1000, INT_MAX));
        }
        pollfd fds[2] = {{sd_bus_get_fd(bus), short(sd_bus_get_events(bus)), 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0 && errno != EINTR)
            return;
        // After EINTR `revents` still has its initial 0, so the loop simply goes round again.
        if (fds[1].revents != 0)
            return;
    }
}

} // namespace zelvo
