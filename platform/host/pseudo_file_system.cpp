// File systems that show the kernel's state as files (proc, sysfs,
// cgroup...): their entries are no files to scan, and reading some of them
// never ends.
#include "platform/host/pseudo_file_system.h"

#include <sys/vfs.h>

#include <cstdint>

#include "platform/host/long_path.h"

namespace korm::platform::host {
namespace {

// statfs magic numbers. devtmpfs shares tmpfs's number and cannot be told
// from it; its entries are devices, which the search marks anyway.
constexpr uint32_t kPseudoFileSystems[] = {
    0x00009fa0,  // proc
    0x62656572,  // sysfs
    0x0027e0eb,  // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x6165676c,  // pstore
    0xcafe4a11,  // bpf
    0x62656570,  // configfs
    0xf97cff8c,  // selinuxfs
    0x43415d53,  // smackfs
    0xde5e81e4,  // efivarfs
    0x65735543,  // fusectl
    0x00001cd1,  // devpts
    0x19800202,  // mqueue
    0x42494e4d,  // binfmt_misc
    0x6e736673,  // nsfs
};

}  // namespace

bool OnPseudoFileSystem(const char* path) {
    const ReachablePath reached(path);
    struct statfs status;
    if (reached.get() == nullptr || statfs(reached.get(), &status) != 0) return false;
    const uint32_t magic = static_cast<uint32_t>(status.f_type);
    for (const uint32_t pseudo : kPseudoFileSystems) {
        if (magic == pseudo) return true;
    }
    return false;
}

}  // namespace korm::platform::host
