// The test build's holds: KORMX_TEST_HOLD_READ or KORMX_TEST_HOLD_WRITE
// names a named pipe; at its point the engine waits for one byte from it.
// A test sees the wait (the process blocks in a read of that pipe) and
// writes the byte, or interrupts it with a signal.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "engine/system/hold_points.h"

namespace korm::engine {

bool TestHold(HoldPoint point) {
    const char* const pipe =
        std::getenv(point == HoldPoint::Read ? "KORMX_TEST_HOLD_READ" : "KORMX_TEST_HOLD_WRITE");
    if (pipe == nullptr || pipe[0] == '\0') return true;
    // Read and write: the open does not wait for a writer.
    const int fd = open(pipe, O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    char byte = 0;
    const bool held = read(fd, &byte, 1) == 1;
    const bool interrupted = !held && errno == EINTR;
    close(fd);
    return !interrupted;
}

}  // namespace korm::engine
