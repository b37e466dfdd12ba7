// Points where a test build of the engine can be held still, so that a
// test meets a read or a write while it is under way. The module that is
// shipped is built with hold_points_none.cpp: the points do nothing there.
#pragma once

namespace korm::engine {

enum class HoldPoint {
    Read,   // before a file's content is read
    Write,  // in the middle of writing a checksum file, under its lock
};

// False when the hold was cut short by a signal: the read it stands for
// failed the way an interrupted read does.
bool TestHold(HoldPoint point);

}  // namespace korm::engine
