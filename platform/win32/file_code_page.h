// The code page in which the ANSI file functions read and write paths: the
// ANSI one, or the OEM one once the process has called SetFileApisToOEM
// (common in console programs). Read at every use, as the system does, so
// every conversion of ours agrees with the file functions'.
#pragma once

#include <cstddef>

#include "platform/win32/windows_api.h"

namespace korm::platform::win32 {

inline UINT FileCodePage() { return AreFileApisANSI() ? GetACP() : GetOEMCP(); }

// The wide text in the code page only where each character has its exact
// form there (no look-alike, no default character): the length written with
// its terminator, else 0. A UTF-8 code page holds every text and takes no
// best-fit flag; a system without that flag (before Windows 2000) is judged
// by the round trip.
int ExactNarrow(const wchar_t* wide, UINT codePage, char* narrow, int size);

// A path of the file functions' code page in wide form; false when it does
// not convert or does not fit.
template <std::size_t N>
bool WidePath(const char* path, wchar_t (&wide)[N]) {
    return MultiByteToWideChar(FileCodePage(), 0, path, -1, wide, static_cast<int>(N)) != 0;
}

}  // namespace korm::platform::win32
