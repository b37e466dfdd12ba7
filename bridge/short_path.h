// The short 8.3 form of a path in a request block's path field. A path that
// does not convert goes to the engine as the caller gave it.
#pragma once

#include "bridge/bounded_copy.h"

namespace korm::bridge {

// From the caller's string into the field; unconverted, the field holds at
// most its first 259 characters and a terminator.
void ShortenInto(PathField& field, const char* path);

// The field converted in place. Unconverted, it holds original again, the
// caller's field that it was copied from, byte for byte.
void ShortenInPlace(PathField& field, const PathField& original);

}  // namespace korm::bridge
