#include "CancelToken.h"

namespace ufw {
namespace {

const std::atomic<bool> kNeverRaised { false };

} // namespace

CancelToken::CancelToken()
    : CancelToken(observing(kNeverRaised))
{ }

CancelToken CancelToken::observing(const std::atomic<bool>& flag)
{
    // Shares no ownership: the flag outlives every token.
    return CancelToken(std::shared_ptr<const std::atomic<bool>>(std::shared_ptr<void>(), &flag));
}

CancelSource::CancelSource()
    : _flag(std::make_shared<std::atomic<bool>>(false))
{ }

} // namespace ufw
