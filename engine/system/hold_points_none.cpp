/*
 * Answers true at once for either point, so no caller meets a hold cut short.
 */
#include "engine/system/hold_points.h"

namespace korm::engine {

bool TestHold(HoldPoint) { return true; }

}  // namespace korm::engine
