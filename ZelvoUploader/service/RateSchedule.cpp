/*
 * Turns a written speed limit into entries sorted by minute and tells which limit holds at a given
 * minute. parseRateSchedule takes text with a comma as a timetable and passes its times to
 * minuteOf and its amounts to parseRate. RateSchedule::at relies on the rising order that parsing
 * enforces.
 */
#include "RateSchedule.h"
#include "common/Messages.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

namespace zelvo {

namespace {

const char* const kRateHelp = N_("限速要写成 2M、500k 或字节数（每秒），或者时间表如 \"08:00,1M 19:00,off\"");

// Takes exactly five characters: "08:05" gives 485, while "8:05" is refused. The result lies in
// 0…1439.
int minuteOf(std::string_view t)
{
    if (t.size() != 5 || t[2] != ':' || !std::isdigit(static_cast<unsigned char>(t[0])) ||
        !std::isdigit(static_cast<unsigned char>(t[1])) || !std::isdigit(static_cast<unsigned char>(t[3])) ||
        !std::isdigit(static_cast<unsigned char>(t[4])))
        throw std::invalid_argument(_(kRateHelp));
    const int h = (t[0] - '0') * 10 + (t[1] - '0'), m = (t[3] - '0') * 10 + (t[4] - '0');
    if (h > 23 || m > 59)
        throw std::invalid_argument(_(kRateHelp));
    return h * 60 + m;
}

} // namespace

std::optional<std::int64_t> parseRate(std::string_view text)
{
    if (text == "off" || text == "0")
        return std::nullopt;
    std::int64_t unit = 1;
    if (!text.empty() && (text.back() == 'k' || text.back() == 'K'))
        unit = 1024;
    else if (!text.empty() && (text.back() == 'm' || text.back() == 'M'))
        unit = 1024 * 1024;
    if (unit != 1)
        text.remove_suffix(1);
    // The empty test catches a lone "M", which all_of would let pass. Twelve digits at most keep
    // stoll within range.
    if (text.empty() || text.size() > 12 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        throw std::invalid_argument(_(kRateHelp));
    const std::int64_t n = std::stoll(std::string(text));
    // Dividing the maximum instead of multiplying n keeps the test itself from overflowing.
    if (n > std::numeric_limits<std::int64_t>::max() / unit)
        throw std::invalid_argument(_(kRateHelp));
    // "0k" and "000" get past the test for "0" above and mean no limit too.
    if (n == 0)
        return std::nullopt;
    return n * unit;
}

RateSchedule parseRateSchedule(std::string_view text)
{
    RateSchedule s;
    if (text.find(',') == std::string_view::npos) {
        s.entries.push_back({0, parseRate(text)});
        // "off" leaves no entries, so it compares equal to a default RateSchedule.
        if (!s.entries.front().bytes)
            s.entries.clear();
        return s;
    }
    // "08:00,1M 19:00,off" becomes {480, 1048576} and {1140, none}. Repeated blanks yield empty
    // items, which are skipped.
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        std::string_view item = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
        if (item.empty())
            continue;
        const std::size_t comma = item.find(',');
        if (comma == std::string_view::npos)
            throw std::invalid_argument(_(kRateHelp));
        const int minute = minuteOf(item.substr(0, comma));
        if (!s.entries.empty() && minute <= s.entries.back().minute)
            throw std::invalid_argument(_("限速时间表要按时间先后写，每个时间只写一次"));
        s.entries.push_back({minute, parseRate(item.substr(comma + 1))});
    }
    if (s.entries.empty())
        throw std::invalid_argument(_(kRateHelp));
    return s;
}

std::optional<std::int64_t> RateSchedule::at(int minute) const
{
    if (entries.empty())
        return std::nullopt;
    const Entry* now = &entries.back(); // before the first entry: yesterday's last
    // Entries rise, so the last one that fits is the latest. With entries at 480 and 1140, minute
    // 600 takes the first; minute 420 fits none and keeps the last.
    for (const Entry& e : entries)
        if (e.minute <= minute)
            now = &e;
    return now->bytes;
}

} // namespace zelvo
