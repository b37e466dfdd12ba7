// File systems that show the kernel's state as files (proc, sysfs,
// cgroup...): their entries are no files to scan, and reading some of them
// never ends. Inline: the engine modules of the host build use it too.
#pragma once

#include <cstdint>

namespace korm::platform::host {

// statfs magic numbers. devtmpfs shares tmpfs's number and cannot be told
// from it; its entries are devices, which the search marks anyway.
inline constexpr uint32_t kPseudoFileSystems[] = {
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

// type: statfs's f_type.
inline bool IsPseudoFileSystem(long type) {
    const uint32_t magic = static_cast<uint32_t>(type);
    for (const uint32_t pseudo : kPseudoFileSystems) {
        if (magic == pseudo) return true;
    }
    return false;
}

// Whether a path, links followed, lies on one: the walks never read one.
bool OnPseudoFileSystem(const char* path);

}  // namespace korm::platform::host
