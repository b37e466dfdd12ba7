// What kormscan does with infected files once every batch has ended: a copy
// into a quarantine folder beside a manifest that puts it back exactly
// (--copy), the same with the original removed (--move), or the original
// removed alone (--remove=yes). An original goes only while it is the very
// file that was copied (or scanned), after the copy was read back whole and
// the engine found it infected once more; anything that fails leaves it
// where it was and is reported.
#pragma once

#include <string>
#include <vector>

#include "client/output.h"

namespace kormscan {

enum class Disposal { Keep, Copy, Move, Remove };

struct Finding {
    std::string path;
    std::string virus;
};

// Acts on every finding, one message each; how many failed.
unsigned Dispose(const std::vector<Finding>& findings, Disposal disposal, const std::string& folder,
                 const std::string& checksumName, Output& out);

// kormscan --restore COPY: the quarantined copy put back where it came
// from, with its owner, mode and times; the copy and its manifest then go.
// Returns the exit status.
int Restore(const std::string& copy, Output& out);

}  // namespace kormscan
