// A speed limit as the user writes it: "2M", "500k", "off", or a timetable
// of such limits by the time of day ("08:00,1M 19:00,off"), as curl and
// rclone take them. Bytes per second; k and M are 1024 and 1024².
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

struct RateSchedule {
    struct Entry {
        int minute = 0;                    // minutes after local midnight the limit starts
        std::optional<std::int64_t> bytes; // none: no limit
    };
    // Empty: no limit at all. One entry at minute 0: one limit all day. A
    // timetable's last entry also holds from midnight until its first.
    std::vector<Entry> entries;

    // The limit at `minute` of the day (0…1439).
    std::optional<std::int64_t> at(int minute) const;
    bool operator==(const RateSchedule&) const = default;
};

// Throws std::invalid_argument with a Chinese text fit for the terminal.
RateSchedule parseRateSchedule(std::string_view text);
// "2M" → 2·1024², "500k", "1200" (bytes); none for "off"/"0". Throws as above.
std::optional<std::int64_t> parseRate(std::string_view text);

} // namespace zelvo
