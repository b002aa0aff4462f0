#pragma once

#include <atomic>

namespace ufw {

// A test-only seam that keeps a decryption job running for as long as a test
// needs it to, whatever the speed of the machine. Compiled in only with the
// CMake option UFW_TEST_SEAMS (on in builds with tests); elsewhere it does nothing.
//
// With the seam compiled in and UFW_TEST_HOLD_READING naming a file that
// exists, the reading stage calls this before it reads past the first piece
// of the body: it creates "<file>.held", waits until the file is removed or
// `cancel` is raised, then removes "<file>.held" and returns.
void holdReadingWhileTestAsks(const std::atomic<bool>* cancel);

} // namespace ufw
