/*
 * Does the quarantine's file work with POSIX descriptors. A path is split into folder and last
 * part, the folder is opened, and the last part is then reached relative to that descriptor
 * without following a link, so checks and later steps stay in one folder. Pass does the reading
 * for copying, for reading back and for restoring, hashing as it goes. Copy records the identity
 * that RemoveIfSame compares and the facts that PutBack applies. Open must have succeeded before
 * Copy, WriteManifest or Drop, which all work relative to handle_.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "client/console.h"
#include "client/quarantine_io.h"
#include "client/sha256.h"
#include "platform/host/long_path.h"

namespace kormscan {
namespace {

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Also takes -1, which leaves it empty: the naming loop in Copy relies on that when a name is
    // taken.
    void Reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    // Hands on the result of close, since a write error may show up only there. fd_ is cleared
    // first, so the destructor does not close the number again; an empty descriptor counts as
    // closed well.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    int fd_;
};

constexpr std::size_t kBuffer = 64 * 1024;

// The folder and the last part of a path.
void Split(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    // "x/y/z" gives "x/y" and "z", "/a" gives "/" and "a", and a bare "a" gives "." and "a".
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// At any depth: a folder past PATH_MAX is reached as the walk reached it.
int OpenFolder(const std::string& path) {
    // A named object, so that the path it hands out lives until open has used it.
    const korm::platform::host::ReachablePath reached(path.c_str());
    return reached.get() != nullptr ? open(reached.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
}

// A plain file at the end of path, never through a link there.
int OpenPlain(int folder, const std::string& name, struct stat& status, std::string& why) {
    // O_NONBLOCK keeps a FIFO from blocking the open until a writer comes; the type check below
    // then refuses it. With O_NOFOLLOW a link at the end fails with ELOOP.
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ELOOP ? "a link, not the file that was scanned" : std::strerror(errno);
        return -1;
    }
    // Asked of the descriptor, not the name, so type and status belong to the very file that is
    // read afterwards.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        why = "no plain file";
        return -1;
    }
    return fd;
}

// Reads from from its start to its end into to (when given), with the
// digest and the size of what was read; false when a read or write failed
// (errno says why).
bool Pass(int from, int to, std::string& digest, uint64_t& size) {
    // Static to keep 64 KiB off the stack, and one for each thread so that threads do not share
    // it.
    static thread_local char buffer[kBuffer];
    Sha256 sha;
    size = 0;
    // The rewind lets one descriptor go through Pass twice, as PutBack does: first to check, then
    // to copy.
    if (!sha.Ok() || lseek(from, 0, SEEK_SET) != 0) return false;
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        // A signal came before any data was read; nothing is lost by asking again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        if (to >= 0 && !WriteAll(to, buffer, static_cast<std::size_t>(got))) return false;
        sha.Update(buffer, static_cast<std::size_t>(got));
        size += static_cast<uint64_t>(got);
    }
    digest = sha.Hex();
    // An empty digest means the hash failed, so it must not count as a match.
    return !digest.empty();
}

std::string Facts(const struct stat& status) {
    char text[256];
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 is
    // written as "mode 644". Times are seconds and nanoseconds, access before modification.
    std::snprintf(text, sizeof text, "owner %u %u\nmode %o\ntimes %lld %ld %lld %ld\n",
                  static_cast<unsigned>(status.st_uid), static_cast<unsigned>(status.st_gid),
                  static_cast<unsigned>(status.st_mode & 07777), static_cast<long long>(status.st_atim.tv_sec),
                  status.st_atim.tv_nsec, static_cast<long long>(status.st_mtim.tv_sec), status.st_mtim.tv_nsec);
    return text;
}

bool ParseFacts(const std::string& facts, uid_t& uid, gid_t& gid, mode_t& mode, struct timespec (&times)[2]) {
    unsigned user = 0, group = 0, bits = 0;
    long long atime = 0, mtime = 0;
    long anano = 0, mnano = 0;
    // Must stay in step with the format in Facts. All seven numbers are required: two ids, the
    // mode in octal and two times of two parts each.
    if (std::sscanf(facts.c_str(), "owner %u %u\nmode %o\ntimes %lld %ld %lld %ld", &user, &group, &bits, &atime,
                    &anano, &mtime, &mnano) != 7) {
        return false;
    }
    uid = user;
    gid = group;
    mode = bits & 07777;
    // Access first, then modification: the order futimens expects.
    times[0] = {static_cast<time_t>(atime), anano};
    times[1] = {static_cast<time_t>(mtime), mnano};
    return true;
}

}  // namespace

QuarantineFolder::~QuarantineFolder() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

bool QuarantineFolder::Open(const std::string& path, std::string& why) {
    // A name that already exists is no failure yet; the open and the checks below decide whether
    // it will do.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::strerror(errno);
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // With O_DIRECTORY and O_NOFOLLOW together a link may be reported as either error, so both
        // get the same message.
        why = errno == ELOOP || errno == ENOTDIR ? "a link or no folder" : std::strerror(errno);
        return false;
    }
    struct stat status;
    // 022 is the write bit of group and others: 0755 passes, 0775 leaves 020 and is refused. The
    // descriptor checked is the one kept, so a later change of the path does not lead elsewhere.
    if (fstat(fd, &status) != 0 || status.st_uid != geteuid() || (status.st_mode & 022) != 0) {
        close(fd);
        why = "not a folder of this user's own that only this user may write";
        return false;
    }
    handle_ = fd;
    path_ = path;
    return true;
}

std::string QuarantineFolder::PathOf(const std::string& name) const { return path_ + "/" + name; }

bool QuarantineFolder::Copy(const std::string& path, Copied& copied, std::string& why) {
    std::string folder, name;
    Split(path, folder, name);
    const Descriptor parent(OpenFolder(folder));
    struct stat status;
    // Opened only when the folder was; otherwise source stays empty and the next line gives the
    // reason.
    const Descriptor source(parent.get() < 0 ? -1 : OpenPlain(parent.get(), name, status, why));
    if (parent.get() < 0) why = std::strerror(errno);
    if (source.get() < 0) return false;
    const int quarantine = static_cast<int>(handle_);
    // A free name: neither the copy nor its manifest is there yet.
    Descriptor target;
    std::string free;
    // Tries "a.exe", then "a.exe.1" up to "a.exe.999". A name is passed over even when only its
    // manifest is left, so that an old manifest never describes a new copy.
    for (unsigned suffix = 0; suffix < 1000 && target.get() < 0; ++suffix) {
        free = suffix == 0 ? name : name + "." + std::to_string(suffix);
        if (faccessat(quarantine, (free + kManifestSuffix).c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) continue;
        // O_EXCL makes the test and the creation one step, so a file already there is never
        // overwritten. Mode 0600 leaves the copy without execute permission; the original's mode
        // is kept in the facts.
        const int fd = openat(quarantine, free.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            why = std::strerror(errno);
            return false;
        }
        target.Reset(fd);
    }
    if (target.get() < 0) {
        why = "no free name in the quarantine folder";
        return false;
    }
    // For every failure once the copy exists. errno has to be read before unlinkat, which may
    // change it.
    const auto fail = [&](const char* reason) {
        why = reason != nullptr ? reason : std::strerror(errno);
        unlinkat(quarantine, free.c_str(), 0);
        return false;
    };
    uint64_t size = 0;
    if (!Pass(source.get(), target.get(), copied.digest, size)) {
        return fail(errno == ENOSPC || errno == EDQUOT ? "no space left in the quarantine folder" : nullptr);
    }
    // The copy has to be on disk before the caller may remove the original.
    if (fsync(target.get()) != 0 || !target.Close()) return fail(nullptr);
    // status was taken before reading began, so a file that grew or shrank meanwhile shows here.
    if (size != static_cast<uint64_t>(status.st_size)) return fail("it changed while it was copied");
    // Read back what the disk holds: the copy is whole or it is not kept.
    struct stat copyStatus;
    const Descriptor copy(OpenPlain(quarantine, free, copyStatus, why));
    std::string digest;
    uint64_t copySize = 0;
    // With -1 as target, Pass only hashes. The copy is opened afresh by name, so this also proves
    // that the name leads to the bytes written.
    if (copy.get() < 0 || !Pass(copy.get(), -1, digest, copySize) || digest != copied.digest || copySize != size) {
        return fail("its copy does not read back whole");
    }
    copied.name = free;
    // Identity and facts come from the descriptor that was read, not from a second look at the
    // path.
    copied.original = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    copied.size = size;
    copied.facts = Facts(status);
    return true;
}

bool QuarantineFolder::WriteManifest(const std::string& name, const std::string& text, std::string& why) {
    const int quarantine = static_cast<int>(handle_);
    Descriptor file(openat(quarantine, (name + kManifestSuffix).c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() >= 0 && WriteAll(file.get(), text.data(), text.size()) && fsync(file.get()) == 0 && file.Close()) {
        return true;
    }
    // As in Copy, errno is read before the unlink can replace it.
    why = errno == ENOSPC || errno == EDQUOT ? "no space left in the quarantine folder" : std::strerror(errno);
    unlinkat(quarantine, (name + kManifestSuffix).c_str(), 0);
    return false;
}

void QuarantineFolder::Drop(const std::string& name) {
    const int quarantine = static_cast<int>(handle_);
    // Either name may be missing, for instance when no manifest was written yet; that is ignored.
    unlinkat(quarantine, name.c_str(), 0);
    unlinkat(quarantine, (name + kManifestSuffix).c_str(), 0);
}

std::string FullPath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char here[4096];
    // If the working folder cannot be had or does not fit, the path stays relative.
    if (getcwd(here, sizeof here) == nullptr) return path;
    // From /tmp both "a" and "./a" become "/tmp/a"; "../a" keeps its dots as "/tmp/../a".
    return std::string(here) + (path.rfind("./", 0) == 0 ? path.substr(1) : "/" + path);
}

bool IdentifyPlainFile(const std::string& path, FileIdentity& identity, std::string& why) {
    std::string folder, name;
    Split(path, folder, name);
    const Descriptor parent(OpenFolder(folder));
    struct stat status;
    const Descriptor file(parent.get() < 0 ? -1 : OpenPlain(parent.get(), name, status, why));
    if (parent.get() < 0) why = std::strerror(errno);
    if (file.get() < 0) return false;
    identity = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    return true;
}

bool RemoveIfSame(const std::string& path, const FileIdentity& identity, std::string& why) {
    std::string folder, name;
    Split(path, folder, name);
    const Descriptor parent(OpenFolder(folder));
    struct stat status;
    // The status is that of the name itself, so a link put there since is seen as a link and
    // refused below.
    if (parent.get() < 0 || fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        why = std::strerror(errno);
        return false;
    }
    // Inode numbers repeat from one device to another, so both parts have to match.
    if (!S_ISREG(status.st_mode) || static_cast<uint64_t>(status.st_dev) != identity.volume ||
        static_cast<uint64_t>(status.st_ino) != identity.index) {
        why = "another file is there now";
        return false;
    }
    if (unlinkat(parent.get(), name.c_str(), 0) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

bool PutBack(const std::string& copy, const std::string& original, uint64_t size, const std::string& digest,
             const std::string& facts, std::string& why) {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    struct timespec times[2];
    if (!ParseFacts(facts, uid, gid, mode, times)) {
        why = "its manifest is damaged";
        return false;
    }
    std::string copyFolder, copyName, folder, name;
    Split(copy, copyFolder, copyName);
    Split(original, folder, name);
    const Descriptor quarantine(OpenFolder(copyFolder));
    struct stat status;
    const Descriptor source(quarantine.get() < 0 ? -1 : OpenPlain(quarantine.get(), copyName, status, why));
    if (source.get() < 0) return false;
    std::string read;
    uint64_t readSize = 0;
    // The whole copy is checked before anything is created, so a damaged one leaves the
    // destination untouched.
    if (!Pass(source.get(), -1, read, readSize) || read != digest || readSize != size) {
        why = "the copy is not the file that was put in quarantine";
        return false;
    }
    const Descriptor parent(OpenFolder(folder));
    if (parent.get() < 0) {
        why = "its folder is gone";
        return false;
    }
    // O_EXCL fails on anything of that name, even a dangling link. Mode 0600 keeps the contents
    // private until owner and mode are set.
    Descriptor target(openat(parent.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (target.get() < 0) {
        why = errno == EEXIST ? "a file of that name is there: not replaced" : std::strerror(errno);
        return false;
    }
    uint64_t written = 0;
    // The order matters: writing changes the modification time, so times are set after it, and a
    // change of owner can clear set-id bits, so the mode follows the owner. The digest is compared
    // again because the copy was read again.
    const bool whole = Pass(source.get(), target.get(), read, written) && read == digest &&
                       fchown(target.get(), uid, gid) == 0 && fchmod(target.get(), mode) == 0 &&
                       futimens(target.get(), times) == 0 && fsync(target.get()) == 0;
    if (!whole || !target.Close()) {
        why = std::string("not put back whole: ") + std::strerror(errno);
        // This can only be the file created above, thanks to O_EXCL; the quarantined copy remains.
        unlinkat(parent.get(), name.c_str(), 0);
        return false;
    }
    return true;
}

}  // namespace kormscan
