// The access rules of the cache on Windows, which has no mode bits: those
// it gives what it makes, and whether the owner and the rules (DACL) of a
// folder or a file leave it to its user alone.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

namespace korm::cache {

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};
using LocalMemory = std::unique_ptr<void, LocalFreer>;

// A security descriptor that lets in the process's user and the system
// alone, none of a parent's rules; inheritance "OICI" passes it on to what
// is made in a folder. Null when the user cannot be learned.
LocalMemory UserOnly(const char* inheritance);

enum class Guard : uint8_t {
    Ours,
    Foreign,  // owned by another
    Open,     // anyone else may write it
};

// owner and rules as the system gives them for the object: null rules (a
// NULL DACL) let everyone in.
Guard GuardOf(PSID owner, PACL rules);

}  // namespace korm::cache
