/*
 * Turns a caught exception and the retry's numbers into the user's notice; rethrowing reveals its
 * type, and only an APIError supplies a status, while an unknown type leaves the reason empty.
 */
#include "RetryNotice.h"

#include "Errors.h"

namespace zelvo {

RetryNotice retryNotice(const std::exception_ptr& failure, std::int64_t part, int attempt, int attempts,
                        std::chrono::duration<double> wait)
{
    RetryNotice notice{part, attempt, attempts, 0, {}, wait, failure, {}};
    try {
        std::rethrow_exception(failure);
    } catch (const APIError& e) {
        notice.status = e.status();
        notice.reason = describe(e);
    } catch (const std::exception& e) {
        notice.reason = describe(e);
    } catch (...) {
    }
    return notice;
}

} // namespace zelvo
