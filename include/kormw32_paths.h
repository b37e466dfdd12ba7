/*
 * kormw32_paths.h - Windows only: a path that a program holds in wide form
 * (its command line from GetCommandLineW, the text of a control, a folder
 * dialog's choice) as a path KORMW32 can take. Header only, usable from C
 * and C++, installed beside kormw32.h.
 *
 * KORMW32 reads paths in the code page of the ANSI file functions (the OEM
 * one once the process has called SetFileApisToOEM). The ANSI command line
 * and the ANSI window functions turn every character outside that code page
 * into '?', which a path scan reads as a wildcard: a program that takes
 * paths from a person should take them wide and convert them here.
 *
 * KORM_NarrowPath writes the path in that code page when it spells it
 * exactly; otherwise its 8.3 form, taken only when that is proven to open
 * the very entry the wide path opens (8.3 names made by hashing can be
 * shared by several entries). A pattern keeps its last part, which must be
 * spelt exactly. It returns the length written, or 0 with path empty when
 * no path of the code page names it: tell the person so, never scan a
 * replacement. No character is ever replaced.
 */
#ifndef KORMW32_PATHS_H
#define KORMW32_PATHS_H

#ifdef _WIN32

#include <wchar.h>
#include <windows.h>

static inline UINT KORM_PathCodePage(void) { return AreFileApisANSI() ? GetACP() : GetOEMCP(); }

/* length wide characters, exactly, into at most size bytes; 0 when they do not convert or fit. */
static inline int KORM_SpellPath(const wchar_t *wide, int length, char *path, int size) {
    const UINT codePage = KORM_PathCodePage();
    BOOL lossy = FALSE;
    int written;
    /* A size of 0 would ask for the length instead of writing. */
    if (length <= 0 || size <= 0) return 0;
    written = codePage == CP_UTF8
                  ? WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, path, size, NULL, NULL)
                  : WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, length, path, size, NULL, &lossy);
    return lossy ? 0 : written;
}

/* Whether both paths open one entry: the volume and the file index agree. */
static inline int KORM_SameEntry(const wchar_t *a, const wchar_t *b) {
    const wchar_t *paths[2];
    BY_HANDLE_FILE_INFORMATION info[2];
    int i;
    paths[0] = a;
    paths[1] = b;
    for (i = 0; i < 2; ++i) {
        const HANDLE file = CreateFileW(paths[i], 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
        BOOL got;
        if (file == INVALID_HANDLE_VALUE) return 0;
        got = GetFileInformationByHandle(file, &info[i]);
        CloseHandle(file);
        if (!got) return 0;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

static inline unsigned KORM_NarrowPath(const wchar_t *wide, char *path, unsigned size) {
    wchar_t named[MAX_PATH];
    wchar_t shortForm[MAX_PATH];
    const int length = (int)wcslen(wide);
    int room;
    int part = length;
    int written;
    DWORD shortLength;
    if (size == 0) return 0;
    path[0] = '\0';
    room = size > 0x8000 ? 0x7FFF : (int)size - 1;
    written = KORM_SpellPath(wide, length, path, room);
    if (written > 0) {
        path[written] = '\0';
        return (unsigned)written;
    }
    /* A pattern's last part is matched, not opened: only its folder is shortened. */
    while (part > 0 && wide[part - 1] != L'\\' && wide[part - 1] != L'/' && wide[part - 1] != L':') --part;
    if (wcspbrk(wide + part, L"*?") == NULL) part = length;
    if (part == 0 || part >= MAX_PATH) return 0;
    wmemcpy(named, wide, (size_t)part);
    named[part] = L'\0';
    shortLength = GetShortPathNameW(named, shortForm, MAX_PATH);
    if (shortLength == 0 || shortLength >= MAX_PATH || !KORM_SameEntry(named, shortForm)) return 0;
    written = KORM_SpellPath(shortForm, (int)shortLength, path, room);
    if (written > 0 && part < length) {
        const int rest = KORM_SpellPath(wide + part, length - part, path + written, room - written);
        written = rest > 0 ? written + rest : 0;
    }
    path[written] = '\0';
    return (unsigned)written;
}

#endif /* _WIN32 */

#endif /* KORMW32_PATHS_H */
