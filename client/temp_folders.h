// The workers' temporary folders for one run: a folder of the run's own on
// disk, and where the system lets an unprivileged process have one, a
// memory file system of at most the cap that only this run sees, held by a
// process of its own. Both go with the run, whatever ends a worker or the run.
#pragma once

#include <cstdint>
#include <string>

#include "client/workers.h"

namespace kormscan {

class TempFolders {
public:
    // base: empty for $TMPDIR, else /tmp. memoryCap 0: on disk only.
    TempFolders(const std::string& base, uint64_t memoryCap);
    ~TempFolders();
    TempFolders(const TempFolders&) = delete;
    TempFolders& operator=(const TempFolders&) = delete;

    // Empty members where there is none: the engine's own folder serves.
    const WorkerFolders& Folders() const { return folders_; }

private:
    bool StartHolder(const std::string& mountPoint, uint64_t cap);

    std::string run_;  // the run's own folder on disk
    intptr_t holder_ = -1;  // the process that holds the memory file system and clears up
    WorkerFolders folders_;
};

}  // namespace kormscan
