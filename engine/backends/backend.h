// What a detection backend does for the engine's request layer: judge a
// file or a buffer, name its signatures, describe itself. File kinds,
// checksum files and the request blocks stay with the request layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kormw32_reports.h"
#include "engine/backends/settings.h"
#include "engine/cache/file_state.h"
#include "engine/system/system.h"

namespace korm::engine {

// NotWhole: a limit kept the backend from scanning all of the file; like
// Unreadable, never clean.
enum class Outcome { Clean, Infected, Unreadable, NotWhole };

struct Detection {
    char name[KORMX_NAME_SIZE];  // the signature's name, terminated, when infected
    uint32_t offset;             // where it starts, where the backend knows
    uint32_t code;               // the backend's own code for an unreadable file
    uint8_t limit;               // KORMX_LIMIT_* for NotWhole
    char words[KORMX_ENGINE_WORDS_SIZE];  // the backend's own words for an unreadable file, terminated
    // A daemon lost or found again since the last report told one (clamd).
    uint8_t daemonEvent;  // KORMX_DAEMON_*
    char daemonAddress[KORMX_DAEMON_ADDRESS_SIZE];
};

// A backend that reads the file anyway may hash it in the same pass.
struct FileDigest {
    bool filled;
    uint64_t size;
    Sha256Digest sha256;
};

struct SignatureInfo {
    char name[KORMX_NAME_SIZE];
    uint16_t length;  // signature bytes, 0 where the format does not say
    bool fromFile;
};

struct Description {
    uint8_t backend;  // KORMX_BACKEND_*
    uint32_t signatures;
    uint32_t databaseVersion;
    char version[11];  // terminated
};

class Backend {
public:
    virtual ~Backend() = default;
    // digest may be null; a backend that cannot hash leaves it unfilled.
    // read may be null; otherwise the backend watches the file it reads
    // (cache::ReadWatch) so that a clean result can be kept.
    virtual Outcome ScanFile(const char* path, Detection& detection, FileDigest* digest, cache::ReadState* read) = 0;
    virtual Outcome ScanBuffer(const uint8_t* bytes, std::size_t size, Detection& detection) = 0;
    // False past the last signature whose name the databases let us read.
    virtual bool Signature(std::size_t index, SignatureInfo& info) const = 0;
    virtual void Describe(Description& description) = 0;
    // True when scans may run on many threads at once, outside the engine's lock.
    virtual bool Concurrent() const = 0;
    // Bytes that differ whenever a verdict could: the backend, its version,
    // every signature it loaded. False when the backend cannot know them;
    // its verdicts are then never kept.
    virtual bool VerdictKey(std::string& key) const = 0;
    // Signatures that take long to compile are compiled here, at the open;
    // where loadedBefore gives the count an earlier load of these very
    // signatures (the same verdict key) gave, at the first file or buffer
    // the backend must judge instead. loadedNow: the count compiled now, 0
    // when nothing was.
    virtual SettingsError Load(const uint32_t* /*loadedBefore*/, uint32_t& loadedNow) {
        loadedNow = 0;
        return {};
    }
    // True once what the verdict key stood for no longer holds: signatures
    // put off at the open failed to load (from then on no file is clean,
    // neither from the backend nor from the cache), or they loaded from
    // files that are not those the key digested.
    virtual bool KeyLost() const { return false; }
    // In the parent, just before a fork: a load put off is done now, so
    // that every child shares the signatures instead of loading its own.
    virtual void BeforeFork() {}
    // In a child forked while no request ran, on its one thread: leave to
    // the parent what the two must not share, and write temporary files to
    // tempFolder from now on (empty: as before), to spillFolder when that is
    // full (empty: nowhere). False when the backend cannot.
    virtual bool AfterFork(const char* /*tempFolder*/, const char* /*spillFolder*/) { return true; }
};

// Whether the library asks the running batch to stop: a backend that waits
// on something outside the process asks now and then. Any thread.
bool AbortAsked();

// ClamAV reports a limit it met as a detection named
// "Heuristics.Limits.Exceeded.<limit>": the KORMX_LIMIT_* of such a name,
// KORMX_LIMIT_NONE for any other.
uint8_t LimitOfClamavName(const char* name);

// Copies text into a name or words field, cut to fit, always terminated.
void CopyCut(char* field, std::size_t size, const char* text, std::size_t length);
template <std::size_t N>
void CopyName(char (&field)[N], const char* text, std::size_t length) {
    CopyCut(field, N, text, length);
}

}  // namespace korm::engine
