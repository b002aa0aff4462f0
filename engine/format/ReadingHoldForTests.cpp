#include "ReadingHoldForTests.h"

#if defined(UFW_TEST_SEAMS)
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#endif

namespace ufw {

#if defined(UFW_TEST_SEAMS)

void holdReadingWhileTestAsks(const std::atomic<bool>* cancel)
{
    const char* holdFile = std::getenv("UFW_TEST_HOLD_READING");
    if (holdFile == nullptr || *holdFile == '\0' || ::access(holdFile, F_OK) != 0) {
        return;
    }
    const std::string heldMarker = std::string(holdFile) + ".held";
    const int marker = ::open(heldMarker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (marker >= 0) {
        ::close(marker);
    }
    // Polled, so that a cancelled job ends as promptly as one that is not held.
    while (::access(holdFile, F_OK) == 0 && (cancel == nullptr || !cancel->load(std::memory_order_acquire))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::unlink(heldMarker.c_str());
}

#else

void holdReadingWhileTestAsks(const std::atomic<bool>* /*cancel*/)
{ }

#endif

} // namespace ufw
