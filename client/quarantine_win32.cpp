/*
 * Does the quarantine's file work with Win32 handles. Open keeps the folder's handle for the
 * object's lifetime, and the other methods build their paths from path_, so it must succeed before
 * they are called. OpenPlain opens existing files for the other steps, refusing links and letting
 * others only read meanwhile; Pass copies, hashes or does both. The facts read when a source is
 * opened become its identity, which RemoveIfSame compares, and the manifest lines that PutBack
 * applies. New files are created with CREATE_NEW and no sharing, which is why they are closed
 * before being read back or deleted.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "client/console.h"
#include "client/quarantine_io.h"
#include "client/sha256.h"

namespace kormscan {
namespace {

// A handle closed when it goes.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle) {
        // An earlier handle is closed first. INVALID_HANDLE_VALUE may be passed and leaves the
        // object empty, as the naming loop in Copy does for a taken name.
        Close();
        handle_ = handle;
    }
    bool Close() {
        // The member is cleared before closing, so calling this again, or the destructor after it,
        // does nothing and reports success.
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

constexpr DWORD kBuffer = 64 * 1024;

// Call it straight after the failed call: any Win32 call in between may replace the error it
// reports.
std::string LastError() {
    char text[256] = {};
    // Saved first, because FormatMessageA can set an error of its own.
    const DWORD error = GetLastError();
    // Inserts are ignored because some system messages hold placeholders such as %1 and no
    // arguments are given for them.
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                       sizeof text, nullptr) == 0) {
        std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(error));
    }
    // The text goes into the middle of longer messages, so "Access is denied." with its line end
    // becomes "Access is denied".
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
    return std::string(text, length);
}

// A plain file, never through a link or junction at the end of path.
HANDLE OpenPlain(const std::string& path, DWORD access, BY_HANDLE_FILE_INFORMATION& facts, std::string& why) {
    // Sharing only reads means that others can neither write nor delete the file while it is open,
    // and that the open fails if someone already has it open for writing. The reparse flag opens a
    // link itself instead of its target, so that the check below can see it.
    const HANDLE file = CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = LastError();
        return file;
    }
    if (!GetFileInformationByHandle(file, &facts) ||
        (facts.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        CloseHandle(file);
        // Callers pass facts zeroed, so when the query itself failed no reparse bit is set and the
        // second message is used.
        why = (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? "a link, not the file that was scanned"
                                                                            : "no plain file";
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& facts) {
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 2
    // give 0x100000002.
    return {facts.dwVolumeSerialNumber,
            static_cast<uint64_t>(facts.nFileIndexHigh) << 32 | facts.nFileIndexLow};
}

// Reads from from its start to its end into to (when open), with the
// digest and the size of what was read.
bool Pass(HANDLE from, HANDLE to, std::string& digest, uint64_t& size) {
    static thread_local char buffer[kBuffer];
    Sha256 sha;
    size = 0;
    LARGE_INTEGER start = {};
    // Back to the start, because PutBack sends the same source through twice.
    if (!sha.Ok() || !SetFilePointerEx(from, start, nullptr, FILE_BEGIN)) return false;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, buffer, sizeof buffer, &got, nullptr)) return false;
        // A read that succeeds with no bytes is the end of the file.
        if (got == 0) break;
        if (to != INVALID_HANDLE_VALUE && !WriteAll(reinterpret_cast<intptr_t>(to), buffer, got)) return false;
        sha.Update(buffer, got);
        size += got;
    }
    digest = sha.Hex();
    // An empty digest counts as a failed pass, so it can never be compared as equal.
    return !digest.empty();
}

std::string Facts(const BY_HANDLE_FILE_INFORMATION& facts) {
    char text[256];
    // Each time is written as its low and high half in hex: creation, last access, last write. The
    // attributes are kept whole, so a read-only mark comes back on restore.
    std::snprintf(text, sizeof text, "attributes %lx\ntimes %lx %lx %lx %lx %lx %lx\n",
                  static_cast<unsigned long>(facts.dwFileAttributes),
                  static_cast<unsigned long>(facts.ftCreationTime.dwLowDateTime),
                  static_cast<unsigned long>(facts.ftCreationTime.dwHighDateTime),
                  static_cast<unsigned long>(facts.ftLastAccessTime.dwLowDateTime),
                  static_cast<unsigned long>(facts.ftLastAccessTime.dwHighDateTime),
                  static_cast<unsigned long>(facts.ftLastWriteTime.dwLowDateTime),
                  static_cast<unsigned long>(facts.ftLastWriteTime.dwHighDateTime));
    return text;
}

bool ParseFacts(const std::string& text, DWORD& attributes, FILETIME (&times)[3]) {
    unsigned long a = 0, t[6] = {};
    // Has to match the format in Facts; fewer than seven values means a damaged manifest.
    if (std::sscanf(text.c_str(), "attributes %lx\ntimes %lx %lx %lx %lx %lx %lx", &a, &t[0], &t[1], &t[2], &t[3],
                    &t[4], &t[5]) != 7) {
        return false;
    }
    attributes = a;
    // Pairs the halves again: for i = 1, the last access, t[2] is the low half and t[3] the high
    // one.
    for (int i = 0; i < 3; ++i) times[i] = {static_cast<DWORD>(t[2 * i]), static_cast<DWORD>(t[2 * i + 1])};
    return true;
}

std::string LastPartOf(const std::string& path) {
    // A colon ends the search as well, so "C:a.txt" gives "a.txt" and no drive gets into the name
    // of the copy.
    std::size_t at = path.size();
    while (at > 0 && !IsSeparator(path[at - 1]) && path[at - 1] != ':') --at;
    return path.substr(at);
}

}  // namespace

QuarantineFolder::~QuarantineFolder() {
    // -1 is INVALID_HANDLE_VALUE as a number: the folder was never opened.
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool QuarantineFolder::Open(const std::string& path, std::string& why) {
    // An existing name is let through here, be it folder, file or link; the attributes below
    // decide.
    if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        why = LastError();
        return false;
    }
    // Held open, without delete sharing, so that it cannot be swapped while used.
    const HANDLE folder = CreateFileA(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION facts = {};
    // A junction carries the directory attribute too, so the reparse bit needs a test of its own.
    if (folder == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(folder, &facts) ||
        (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
        why = "a link or no folder";
        return false;
    }
    // From here the object owns the handle and its destructor closes it.
    handle_ = reinterpret_cast<intptr_t>(folder);
    path_ = path;
    return true;
}

std::string QuarantineFolder::PathOf(const std::string& name) const { return path_ + "\\" + name; }

bool QuarantineFolder::Copy(const std::string& path, Copied& copied, std::string& why) {
    BY_HANDLE_FILE_INFORMATION facts = {};
    // Held until Copy returns, so the source cannot be written or replaced between the first read
    // and the last check.
    const Handle source(OpenPlain(path, GENERIC_READ, facts, why));
    if (!source.open()) return false;
    const std::string name = LastPartOf(path);
    Handle target;
    std::string free;
    // Tries the plain name, then ".1" up to ".999". Any name with a manifest is skipped, even if
    // its copy is gone, so that the manifest is not taken for the new copy's.
    for (unsigned suffix = 0; suffix < 1000 && !target.open(); ++suffix) {
        free = suffix == 0 ? name : name + "." + std::to_string(suffix);
        if (GetFileAttributesA(PathOf(free + kManifestSuffix).c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        // CREATE_NEW fails on an existing file, so nothing is overwritten.
        const HANDLE file = CreateFileA(PathOf(free).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a taken name moves on to the next suffix; any other error would come back each
        // time, so it ends the search.
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            why = LastError();
            return false;
        }
        target.Reset(file);
    }
    if (!target.open()) {
        why = "no free name in the quarantine folder";
        return false;
    }
    // The reason is read before the clean-up calls can replace it, and the target is closed before
    // the delete because it was opened without sharing.
    const auto fail = [&](const char* reason) {
        why = reason != nullptr ? reason : LastError();
        target.Close();
        DeleteFileA(PathOf(free).c_str());
        return false;
    };
    uint64_t size = 0;
    if (!Pass(source.get(), target.get(), copied.digest, size)) {
        // A full disk gets its own message. For other errors nothing runs in between, so fail
        // still finds the same code.
        const DWORD error = GetLastError();
        return fail(error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? "no space left in the quarantine folder"
                                                                                 : nullptr);
    }
    // Flushed so that the copy is on disk before an original may go, and closed because OpenPlain
    // could not open it again while this unshared handle exists.
    if (!FlushFileBuffers(target.get()) || !target.Close()) return fail(nullptr);
    // The size from the moment of opening, put together from its two halves, against the bytes
    // really read.
    if (size != (static_cast<uint64_t>(facts.nFileSizeHigh) << 32 | facts.nFileSizeLow)) {
        return fail("it changed while it was copied");
    }
    BY_HANDLE_FILE_INFORMATION copyFacts = {};
    const Handle copy(OpenPlain(PathOf(free), GENERIC_READ, copyFacts, why));
    std::string digest;
    uint64_t copySize = 0;
    // Without a target Pass only hashes, so this compares what the copy's name now yields with
    // what was read from the source.
    if (!copy.open() || !Pass(copy.get(), INVALID_HANDLE_VALUE, digest, copySize) || digest != copied.digest ||
        copySize != size) {
        return fail("its copy does not read back whole");
    }
    copied.name = free;
    copied.original = IdentityOf(facts);
    copied.size = size;
    copied.facts = Facts(facts);
    return true;
}

bool QuarantineFolder::WriteManifest(const std::string& name, const std::string& text, std::string& why) {
    const std::string path = PathOf(name + kManifestSuffix);
    Handle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Success needs the flush and the close as well, because Dispose may remove the original next.
    if (file.open() && WriteAll(reinterpret_cast<intptr_t>(file.get()), text.data(), text.size()) &&
        FlushFileBuffers(file.get()) && file.Close()) {
        return true;
    }
    // Error first, then close, then delete: closing could replace the error, and the open handle
    // would block the delete.
    why = LastError();
    file.Close();
    DeleteFileA(path.c_str());
    return false;
}

void QuarantineFolder::Drop(const std::string& name) {
    // Failures are ignored, since the manifest may not have been written yet.
    DeleteFileA(PathOf(name).c_str());
    DeleteFileA(PathOf(name + kManifestSuffix).c_str());
}

std::string FullPath(const std::string& path) {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // On success the length leaves out the terminator; when the buffer is too small it is the size
    // needed. A value of sizeof full or more thus means nothing usable was written, and the path
    // is returned as it came.
    return length == 0 || length >= sizeof full ? path : std::string(full, length);
}

bool IdentifyPlainFile(const std::string& path, FileIdentity& identity, std::string& why) {
    BY_HANDLE_FILE_INFORMATION facts = {};
    // The handle closes on return, so the file is not held between this call and RemoveIfSame,
    // which therefore compares the identity again.
    const Handle file(OpenPlain(path, GENERIC_READ, facts, why));
    if (!file.open()) return false;
    identity = IdentityOf(facts);
    return true;
}

bool RemoveIfSame(const std::string& path, const FileIdentity& identity, std::string& why) {
    // The file this handle holds is the file deleted: no other can be
    // swapped in between the check and the delete.
    BY_HANDLE_FILE_INFORMATION facts = {};
    // DELETE is needed for the disposition and the write access to attributes for the read-only
    // mark; the contents are not read.
    const Handle file(OpenPlain(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, facts, why));
    if (!file.open()) return false;
    const FileIdentity now = IdentityOf(facts);
    if (now.volume != identity.volume || now.index != identity.index) {
        why = "another file is there now";
        return false;
    }
    // A read-only file is deleted as the user could delete it: its mark
    // taken off first (the manifest keeps it), and given back on failure.
    FILE_BASIC_INFO basic = {};
    const bool readOnly = (facts.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) {
        // An attribute value of 0 would mean no change. For a file with only the read-only bit,
        // 0x1 becomes 0 and then 0x80 through FILE_ATTRIBUTE_NORMAL. The times left at 0 in basic
        // stay as they are.
        basic.FileAttributes = (facts.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic)) {
            why = LastError();
            return false;
        }
    }
    FILE_DISPOSITION_INFO dispose = {TRUE};
    // This only marks the file; it disappears when its last handle closes, here when file goes out
    // of scope.
    if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose)) {
        // Read before the attributes are put back, as that call may change the error.
        why = LastError();
        if (readOnly) {
            basic.FileAttributes = facts.dwFileAttributes;
            SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic);
        }
        return false;
    }
    return true;
}

bool PutBack(const std::string& copy, const std::string& original, uint64_t size, const std::string& digest,
             const std::string& facts, std::string& why) {
    DWORD attributes = 0;
    FILETIME times[3];
    if (!ParseFacts(facts, attributes, times)) {
        why = "its manifest is damaged";
        return false;
    }
    BY_HANDLE_FILE_INFORMATION copyFacts = {};
    const Handle source(OpenPlain(copy, GENERIC_READ, copyFacts, why));
    if (!source.open()) return false;
    std::string read;
    uint64_t readSize = 0;
    // The copy is proven before the target is created, so a damaged one leaves nothing at the
    // original path.
    if (!Pass(source.get(), INVALID_HANDLE_VALUE, read, readSize) || read != digest || readSize != size) {
        why = "the copy is not the file that was put in quarantine";
        return false;
    }
    Handle target(CreateFileA(original.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target.open()) {
        why = GetLastError() == ERROR_FILE_EXISTS ? "a file of that name is there: not replaced" : LastError();
        return false;
    }
    uint64_t written = 0;
    // The times are set after the writing, which would otherwise change them, and the digest is
    // compared again because the copy was read a second time.
    const bool whole = Pass(source.get(), target.get(), read, written) && read == digest &&
                       SetFileTime(target.get(), &times[0], &times[1], &times[2]) && FlushFileBuffers(target.get());
    // The attributes come last and by path, once the file is written and closed, so a read-only
    // mark cannot get in the way of the steps before.
    if (!whole || !target.Close() || !SetFileAttributesA(original.c_str(), attributes)) {
        why = "not put back whole: " + LastError();
        // Does nothing if the target was closed already; otherwise the unshared handle would keep
        // the delete from working.
        target.Close();
        DeleteFileA(original.c_str());
        return false;
    }
    return true;
}

}  // namespace kormscan
