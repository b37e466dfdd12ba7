// A target list opened for reading only. Linux takes no mandatory locks, so
// other readers and writers are never shut out. Only a plain file is a
// list: a named pipe or a device would wait forever in its open or read.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/host/regular_file.h"
#include "platform/platform.h"

namespace korm::platform {
namespace {

// The handle is the descriptor plus one, so descriptor 0 is not null.
FileHandle HandleOf(int descriptor) {
    return reinterpret_cast<FileHandle>(static_cast<intptr_t>(descriptor) + 1);
}

int DescriptorOf(FileHandle file) {
    return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1);
}

}  // namespace

FileHandle OpenForReading(const char* path) {
    if (path == nullptr) return nullptr;
    const int descriptor = host::OpenRegularForReading(path);
    return descriptor >= 0 ? HandleOf(descriptor) : nullptr;
}

int32_t ReadBytes(FileHandle file, void* buffer, uint32_t size) {
    if (file == nullptr) return -1;
    const size_t wanted = size < static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
                              ? size
                              : static_cast<size_t>(std::numeric_limits<int32_t>::max());
    for (;;) {
        const ssize_t count = read(DescriptorOf(file), buffer, wanted);
        if (count >= 0) return static_cast<int32_t>(count);
        if (errno != EINTR) return -1;
    }
}

void CloseFile(FileHandle file) {
    if (file != nullptr) close(DescriptorOf(file));
}

}  // namespace korm::platform
