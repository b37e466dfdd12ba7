/*
 * Provides a TestHold that never waits and lets every scan go on.
 */
#include "engine/demo/test_hold.h"

namespace korm::demo {

bool TestHold(HoldPoint) { return true; }

}  // namespace korm::demo
