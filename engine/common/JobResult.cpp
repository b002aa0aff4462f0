#include "JobResult.h"

#include "ErrorHelper.h"

#include <fmt/format.h>

namespace ufw {

void logJobFailure(const JobFailure& failure)
{
    if (failure.error == JobError::cancelled) {
        return; // the user's own request, not a failure
    }
    // What the user was told, then what the log reader needs to know.
    ErrorHelper::logErrorAt(failure.where, fmt::format("{}: {}", failure.text(), failure.description));
    if (failure.platformError) {
        ErrorHelper::logError(&*failure.platformError, "");
    }
}

} // namespace ufw
