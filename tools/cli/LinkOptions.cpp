/*
 * Checks the values of the two link options and sets them on one LinkControl shared by the
 * program. Each value is parsed before the control is touched, so text that does not parse leaves
 * the earlier setting in place.
 */
#include "LinkOptions.h"

#include <algorithm>
#include <stdexcept>

#include "ExitCodes.h"
#include "Utf8Text.h"
#include "common/Messages.h"

namespace zelvo::cli {

namespace {

// More than this only adds load to the site; the long lossy path needs
// about a dozen.
constexpr int kMostConnections = 64;

} // namespace

std::shared_ptr<LinkControl> programLink()
{
    static const std::shared_ptr<LinkControl> link = std::make_shared<LinkControl>();
    return link;
}

bool applyLinkOption(const std::string& option, const std::string& value)
{
    if (option == "--connections") {
        // At most three digits reach `stoi`, so it cannot throw. "", "12a" and "1000" become 0 and
        // fail the range check below; "65" is parsed and fails at the upper limit.
        const bool digits = !value.empty() && value.size() <= 3 &&
                            std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        const int n = digits ? std::stoi(value) : 0;
        if (n < 1 || n > kMostConnections)
            throw UsageError(
                fill(_("连接数不对：%1（1 到 %2 之间的整数）"), {printable(value), std::to_string(kMostConnections)}));
        programLink()->setConnections(n);
        return true;
    }
    if (option == "--limit-rate") {
        try {
            programLink()->setRate(parseRateSchedule(value));
        } catch (const std::invalid_argument& e) {
            throw UsageError(fill(_("%1：%2"), {e.what(), printable(value)}));
        }
        return true;
    }
    return false;
}

} // namespace zelvo::cli
