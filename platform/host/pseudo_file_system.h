// Whether a path, links followed, lies on a file system that shows the
// kernel's state as files (proc, sysfs...): the walks never read one.
#pragma once

namespace korm::platform::host {

bool OnPseudoFileSystem(const char* path);

}  // namespace korm::platform::host
