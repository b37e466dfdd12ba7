// How a search pattern's last part selects names: without regard to case,
// '*' any run of characters, '?' exactly one, and a final ".*" that may
// also match the end of a name, so "*.*" matches every name.
#pragma once

namespace korm::platform::host {

bool NameMatches(const char* part, const char* name);

}  // namespace korm::platform::host
