// The export and import tables of KORMW32.DLL as they stand in the file.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "korm_library.h"

namespace {

// Reads 32-bit PE files from disk as raw bytes and checks their export and import tables against
// fixed lists. PeImage finds the NT headers once, in its constructor; each query then goes from a
// data directory's address through the section table to a file offset, and bounds are checked
// before a table entry is read. The other queries dereference the header pointer, so valid() must
// be true before they are called. Lower folds module names, whose case may differ from file to
// file.
std::string Lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF, which bytes from 0x80 up would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

class PeImage {
public:
    explicit PeImage(const char* path) {
        std::ifstream file(path, std::ios::binary);
        // A file that cannot be opened leaves this empty, so the first At returns null and the
        // image stays invalid.
        bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        const auto* const dos = At<IMAGE_DOS_HEADER>(0);
        if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
        // An e_lfanew that is negative or past the end becomes an offset beyond the data, which At
        // answers with null.
        nt_ = At<IMAGE_NT_HEADERS32>(static_cast<size_t>(dos->e_lfanew));
        // The magic has to match as well as the signature: a 64-bit image has a wider optional
        // header, and its data directories would be read from the wrong place through
        // IMAGE_NT_HEADERS32.
        if (nt_ == nullptr || nt_->Signature != IMAGE_NT_SIGNATURE ||
            nt_->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
            nt_ = nullptr;
        }
    }

    bool valid() const { return nt_ != nullptr; }
    WORD machine() const { return nt_->FileHeader.Machine; }

    // Names come in the order of the file's name table, and the list is empty when there is no
    // export directory.
    std::vector<std::string> ExportNames() const {
        std::vector<std::string> names;
        const auto* const exports =
            AtRva<IMAGE_EXPORT_DIRECTORY>(Directory(IMAGE_DIRECTORY_ENTRY_EXPORT));
        if (exports == nullptr) return names;
        for (DWORD index = 0; index < exports->NumberOfNames; ++index) {
            // AddressOfNames leads to an array of 4-byte addresses, one for each name: index 3 is
            // read at AddressOfNames + 12. An entry outside the file still adds a placeholder, so
            // a damaged table shows up in the comparison instead of shortening the list.
            const auto* const rva = AtRva<DWORD>(exports->AddressOfNames + index * sizeof(DWORD));
            names.push_back(rva != nullptr ? Text(*rva) : "<outside the file>");
        }
        return names;
    }

    // Counts the slots of the address table, which include routines exported without a name;
    // ExportNames cannot see those.
    DWORD ExportCount() const {
        const auto* const exports =
            AtRva<IMAGE_EXPORT_DIRECTORY>(Directory(IMAGE_DIRECTORY_ENTRY_EXPORT));
        return exports != nullptr ? exports->NumberOfFunctions : 0;
    }

    std::vector<std::string> ImportedModules() const {
        std::vector<std::string> modules;
        const DWORD first = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
        // The condition only guards against a missing import directory, since first does not
        // change; the break below is what ends the walk.
        for (DWORD rva = first; first != 0; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            // The table ends with an empty entry.
            const auto* const entry = AtRva<IMAGE_IMPORT_DESCRIPTOR>(rva);
            if (entry == nullptr || entry->Name == 0) break;
            modules.push_back(Text(entry->Name));
        }
        return modules;
    }

    // Every function imported by name, as "module!name" with the module in
    // lower case; by ordinal, as "module!#n".
    std::set<std::string> ImportedFunctions() const {
        std::set<std::string> functions;
        const DWORD first = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
        for (DWORD rva = first; first != 0; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            const auto* const entry = AtRva<IMAGE_IMPORT_DESCRIPTOR>(rva);
            if (entry == nullptr || entry->Name == 0) break;
            const std::string module = Lower(Text(entry->Name)) + "!";
            // Both arrays name the functions in a file on disk, but the loader overwrites
            // FirstThunk with addresses. OriginalFirstThunk may be 0, and then FirstThunk is the
            // only list.
            const DWORD names = entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
            for (DWORD at = names;; at += sizeof(IMAGE_THUNK_DATA32)) {
                const auto* const thunk = AtRva<IMAGE_THUNK_DATA32>(at);
                if (thunk == nullptr || thunk->u1.AddressOfData == 0) break;
                // The top bit marks an import by ordinal and the low 16 bits hold the number:
                // 0x80000010 becomes "#16". Without the bit the value is the address of a hint and
                // a name.
                if (IMAGE_SNAP_BY_ORDINAL32(thunk->u1.Ordinal)) {
                    functions.insert(module + "#" + std::to_string(IMAGE_ORDINAL32(thunk->u1.Ordinal)));
                } else {
                    functions.insert(module + Text(thunk->u1.AddressOfData + sizeof(WORD)));  // past the hint
                }
            }
        }
        return functions;
    }

    // Delay-loaded modules would escape the import table.
    DWORD DelayImports() const { return Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT); }

private:
    // Null unless a whole T fits at offset. With 100 bytes, offset 90 and a 20-byte T, 10 bytes
    // remain and the result is null. Comparing offset with the size first keeps the subtraction
    // from wrapping, so SIZE_MAX from Offset is refused too.
    template <typename T>
    const T* At(size_t offset) const {
        return offset <= bytes_.size() && bytes_.size() - offset >= sizeof(T)
                   ? reinterpret_cast<const T*>(bytes_.data() + offset)
                   : nullptr;
    }

    // The header says how many directory entries it has; an index past them reads as 0, which
    // callers take as a table that is absent.
    DWORD Directory(int index) const {
        return nt_->OptionalHeader.NumberOfRvaAndSizes > static_cast<DWORD>(index)
                   ? nt_->OptionalHeader.DataDirectory[index].VirtualAddress
                   : 0;
    }

    // The file offset of an address in the loaded image, through the section
    // that holds it; SIZE_MAX when none does.
    size_t Offset(DWORD rva) const {
        const auto* const first = IMAGE_FIRST_SECTION(nt_);
        // The section table's place is turned back into a file offset so that At can check each
        // header against the end of the data.
        const size_t base =
            static_cast<size_t>(reinterpret_cast<const char*>(first) - bytes_.data());
        for (WORD index = 0; index < nt_->FileHeader.NumberOfSections; ++index) {
            const auto* const section =
                At<IMAGE_SECTION_HEADER>(base + index * sizeof(IMAGE_SECTION_HEADER));
            if (section == nullptr) break;
            // For a section at 0x2000 with 0x600 raw bytes stored at 0x1200, address 0x2010 maps
            // to 0x1210. Address 0x2700 is 0x700 in, beyond the stored bytes, so this section does
            // not match.
            if (rva >= section->VirtualAddress &&
                rva - section->VirtualAddress < section->SizeOfRawData) {
                return section->PointerToRawData + (rva - section->VirtualAddress);
            }
        }
        return SIZE_MAX;
    }

    // Address 0 means "no such table" here and gives null, as does an address that no section
    // holds.
    template <typename T>
    const T* AtRva(DWORD rva) const {
        return rva != 0 ? At<T>(Offset(rva)) : nullptr;
    }

    // strnlen stops at the end of the data, so a name with no terminator cannot run past the
    // buffer.
    std::string Text(DWORD rva) const {
        const size_t offset = Offset(rva);
        if (offset >= bytes_.size()) return "<outside the file>";
        return std::string(bytes_.data() + offset,
                           strnlen(bytes_.data() + offset, bytes_.size() - offset));
    }

    // nt_ and the pointers from At point into this buffer, so it must not change once the
    // constructor has filled it.
    std::vector<char> bytes_;
    const IMAGE_NT_HEADERS32* nt_ = nullptr;
};

TEST(PeImage, ExportsExactlyTheInterfaceUndecorated) {
    // The bare name is opened relative to the current directory, so the test has to run where the
    // DLL lies.
    const PeImage image(KormLibrary::kFileName);
    ASSERT_TRUE(image.valid());
    EXPECT_EQ(image.machine(), IMAGE_FILE_MACHINE_I386);
    // Kept in the byte order std::sort gives, since the vectors are compared element by element:
    // KORM_SetWalkFilters stands before KORM_SetupFile because 'W' sorts before 'u'.
    const std::vector<std::string> expected = {
        "ForgetEmuSeg",
        "KORM_AbortScan",
        "KORM_AbortSetup",
        "KORM_AfterFork",
        "KORM_CleanOLE2File",
        "KORM_CloseChecksumFile",
        "KORM_CloseLib",
        "KORM_FindFirstVirus",
        "KORM_FindNextVirus",
        "KORM_GetDriveCompressedState",
        "KORM_GetDriveType",
        "KORM_GetInfo",
        "KORM_IdentifyFolder",
        "KORM_ImmunizeBootSector",
        "KORM_IsExecFile",
        "KORM_ListFolder",
        "KORM_OpenChecksumFile",
        "KORM_OpenLib",
        "KORM_ReadTargetList",
        "KORM_ScanBootSector",
        "KORM_ScanFile",
        "KORM_ScanMemory",
        "KORM_ScanPath",
        "KORM_ScanRAM",
        "KORM_ScanTarget",
        "KORM_SetWalkFilters",
        "KORM_SetupFile",
        "KORM_SetupPath",
        "KORM_SetupTarget",
        "KORM_ValidateChecksumFileRecord",
        "KORM_WalkLeavesOut",
        "UseEmuSeg",
    };
    std::vector<std::string> names = image.ExportNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    // Nothing is exported by ordinal alone either.
    EXPECT_EQ(image.ExportCount(), expected.size());

    // The loader finds every one of them by that name.
    const KormLibrary library;
    ASSERT_NE(library.module(), nullptr);
    for (const std::string& name : expected) {
        EXPECT_NE(GetProcAddress(library.module(), name.c_str()), nullptr) << name;
    }
}

TEST(PeImage, ImportsOnlySystemModules) {
    const PeImage image(KormLibrary::kFileName);
    ASSERT_TRUE(image.valid());
    const std::set<std::string> system = {"kernel32.dll", "user32.dll", "msvcrt.dll"};
    const std::vector<std::string> modules = image.ImportedModules();
    // With no modules the loop below would check nothing and pass.
    EXPECT_FALSE(modules.empty());
    for (const std::string& module : modules) {
        EXPECT_TRUE(system.count(Lower(module)) != 0) << module;
    }
    EXPECT_EQ(image.DelayImports(), 0u);
}

// Both modules take every block from a heap of their own that goes when
// they are unloaded; a block of the C runtime's heap freed there, or one of
// theirs freed by the C runtime, would corrupt one heap or the other. So
// neither imports a function of the C runtime that allocates, frees or
// hands out a block.
TEST(PeImage, NoModuleSharesTheCRuntimeHeap) {
    // The macro must be a string literal to join "Z:" at compile time; Wine by default maps drive
    // Z: to the root of the Unix file system.
    std::string engine = "Z:" DEMO_ENGINE_PATH;
    std::replace(engine.begin(), engine.end(), '/', '\\');
    // Names are matched exactly, so each spelling needs its own entry, as with _strdup and strdup.
    const char* const heapFunctions[] = {
        "malloc", "calloc", "realloc", "free", "_msize", "_expand", "_recalloc", "_aligned_malloc",
        "_aligned_free", "_aligned_realloc", "_strdup", "strdup", "_wcsdup", "_mbsdup", "_fullpath", "_wfullpath",
        "_getcwd", "_wgetcwd", "_getdcwd", "_wgetdcwd", "_tempnam", "_wtempnam", "realpath", "_dupenv_s",
    };
    for (const std::string& path : {std::string(KormLibrary::kFileName), engine}) {
        SCOPED_TRACE(path);
        const PeImage image(path.c_str());
        ASSERT_TRUE(image.valid());
        const std::set<std::string> imported = image.ImportedFunctions();
        EXPECT_NE(imported.count("msvcrt.dll!memcpy"), 0u);  // the table was read
        for (const char* function : heapFunctions) {
            EXPECT_EQ(imported.count(std::string("msvcrt.dll!") + function), 0u) << function;
        }
    }
}

// The system thunk variant is for Win32s, Windows 9x and Wine: what it
// imports is what Windows 95 has for real. Every newer function (and every
// wide one, a failing stub there) is looked up at run time with a stand-in,
// so a new import fails here until it gets one too.
TEST(PeImage, SystemThunkVariantImportsOnlyWhatWindows95Has) {
    std::string path = "Z:" SYSTEM_THUNK_LIBRARY_PATH;
    std::replace(path.begin(), path.end(), '/', '\\');
    const PeImage image(path.c_str());
    ASSERT_TRUE(image.valid()) << path;
    // Flattened into the "module!name" form ImportedFunctions returns, so the module names below
    // must be in lower case while function names keep theirs.
    std::set<std::string> allowed;
    const struct {
        const char* module;
        std::vector<const char*> functions;
    } modules[] = {
        {"kernel32.dll",
         {"AreFileApisANSI", "CloseHandle", "CreateEventA", "CreateFileA", "CreateMutexA", "CreateSemaphoreA",
          "DeleteCriticalSection", "DuplicateHandle", "EnterCriticalSection", "FileTimeToDosDateTime",
          "FileTimeToLocalFileTime", "FindClose", "FindFirstFileA", "FindNextFileA", "FormatMessageA", "FreeLibrary",
          "GetACP", "GetCPInfo", "GetCurrentProcess", "GetCurrentProcessId", "GetCurrentThread", "GetCurrentThreadId",
          "GetFileInformationByHandle", "GetFileType", "GetFullPathNameA", "GetLastError", "GetModuleHandleA",
          "GetOEMCP", "GetProcAddress", "GetProcessHeap", "GetShortPathNameA", "GetSystemTimeAsFileTime",
          "GetThreadContext", "GetThreadPriority", "GetTickCount", "HeapAlloc", "HeapCreate", "HeapDestroy",
          "HeapFree", "HeapReAlloc", "InitializeCriticalSection", "LeaveCriticalSection", "LoadLibraryA",
          "LocalFree", "MultiByteToWideChar", "OpenProcess", "OutputDebugStringA", "RaiseException", "ReadFile",
          "ReleaseMutex", "ReleaseSemaphore", "ResetEvent", "ResumeThread", "SetEvent", "SetLastError",
          "SetThreadContext", "SetThreadPriority", "Sleep", "SuspendThread", "TlsFree", "TlsGetValue", "TlsSetValue",
          "UTRegister", "UTUnRegister", "VirtualProtect", "VirtualQuery", "WaitForMultipleObjects",
          "WaitForSingleObject", "WideCharToMultiByte", "lstrlenA"}},
        {"msvcrt.dll",
         {"__mb_cur_max", "_amsg_exit", "_beginthreadex", "_close", "_endthreadex", "_errno", "_initterm", "_iob",
          "_lock", "_read", "_setjmp3", "_ultoa", "_unlock", "abort", "atoi", "exit", "fprintf", "fputc", "fputs",
          "fwrite", "iswctype", "localeconv", "longjmp", "memchr", "memcmp", "memcpy", "memmove", "memset",
          "printf", "setlocale", "strchr", "strcmp", "strcoll", "strerror", "strftime", "strlen", "strncmp",
          "strpbrk", "strxfrm", "towlower", "towupper", "vfprintf", "wcschr", "wcscmp", "wcscoll", "wcsftime",
          "wcslen", "wcsncmp", "wcsxfrm"}},
        {"user32.dll", {"RegisterWindowMessageA", "SendMessageA"}},
    };
    for (const auto& module : modules) {
        for (const char* function : module.functions) allowed.insert(std::string(module.module) + "!" + function);
    }
    const std::set<std::string> imported = image.ImportedFunctions();
    EXPECT_NE(imported.count("kernel32.dll!UTRegister"), 0u);  // the variant, and its table read
    // The check runs one way: a listed function that is not imported is fine. An import by ordinal
    // fails, because its "#n" form is not in the list, and so does one from a fourth module.
    for (const std::string& function : imported) {
        EXPECT_NE(allowed.count(function), 0u) << function;
    }
    EXPECT_EQ(image.DelayImports(), 0u);
}

}  // namespace
