// The longest path the library takes, as kormscan's messages name it: a
// path field holds KORM_PATH_SIZE - 1 bytes (Windows 259, the host 8191).
#pragma once

#include <cstddef>
#include <string>

#include "kormw32.h"

namespace kormscan {

inline constexpr std::size_t kPathLimit = KORM_PATH_SIZE - 1;
inline const std::string kLongerThanAPath = "longer than " + std::to_string(kPathLimit) + " characters";

}  // namespace kormscan
