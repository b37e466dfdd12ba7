// The generated inputs of the benchmarks.
#pragma once

#include <cstdint>

namespace korm::bench {

enum class Shape { Flat, Deep };

// files empty files below root: all in root (flat), or ten to a folder in
// a tree with ten subfolders to a folder (deep). Names are long, so the
// short-name conversion has work to do where the system keeps 8.3 names.
bool MakeTree(const char* root, uint64_t files, Shape shape);

// A target list of lines entries, each naming a folder below missingRoot
// that does not exist.
bool MakeList(const char* listPath, uint64_t lines, const char* missingRoot);

// Files of mixed real sizes (16 KiB to 4 MiB) of pseudo-random bytes, about
// megabytes in all, named as programs so that every engine looks at them.
bool MakeSizedFiles(const char* root, uint64_t megabytes);

}  // namespace korm::bench
