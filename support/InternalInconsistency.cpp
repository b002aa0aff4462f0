/*
 * Logs a failed check before throwing, so a trace remains even if a caller swallows the exception.
 */
#include "InternalInconsistency.h"

#include "Log.h"

namespace ufw {

void handleAssertionFailure(const char* function, const char* file, int line, const std::string& description)
{
    nsLog("*** Assertion failure in {}, {}:{}: {}", function, file, line, description);
    throw InternalInconsistency(description);
}

} // namespace ufw
