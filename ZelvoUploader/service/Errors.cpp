/*
 * Pairs one fixed sentence for the user with separate technical detail.
 */
#include "Errors.h"
#include "common/Messages.h"

namespace zelvo {

DecodeError::DecodeError(const std::string& detail) : std::runtime_error(_("服务器返回的数据读不懂")), detail_(detail)
{
}

} // namespace zelvo
