// The walk patterns of a run, handed to the library for every batch: the
// settings file's exclude, exclude_dir, include and include_dir keys, then
// the options'.
#pragma once

#include "client/options.h"
#include "client/output.h"

namespace kormscan {

// The options' patterns, before the engine opens; false, the one that does
// not compile named, when one does not.
bool SetOptionPatterns(const Options& options, Output& out);

// The settings file's patterns (settingsFile: the file the engine's open
// read; empty: none) before the options'; false, with file and line named,
// when the file cannot be read or a pattern of it does not compile.
bool AddSettingPatterns(const Options& options, const char* settingsFile, Output& out);

}  // namespace kormscan
