// libclamav in process: one engine, shared by every thread that scans;
// libclamav scans with a compiled engine on many threads at once, so no
// lock is taken here. The engine is loaded and compiled at the open, or,
// where the cache holds that the very same database loaded before, at the
// first file the cache does not serve: a rescan of an unchanged tree then
// costs no load at all.
#include <clamav.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>

#include "engine/backends/open_backend.h"
#include "platform/host/descriptor.h"
#include "platform/host/long_path.h"
#include "engine/backends/clamav/database_digest.h"
#include "engine/backends/clamav/database_facts.h"

namespace korm::engine {
namespace {

struct EngineDeleter {
    void operator()(cl_engine* engine) const { cl_engine_free(engine); }
};
using EnginePointer = std::unique_ptr<cl_engine, EngineDeleter>;

// A forked child's closed engine, held until the process ends.
cl_engine* volatile g_forkedEngine = nullptr;

struct FmapCloser {
    void operator()(cl_fmap_t* map) const { cl_fmap_close(map); }
};

using FileHandle = platform::host::Descriptor;

// A file given to libclamav by descriptor is read through a map that it
// fills page by page under one lock for the whole process, and each page
// filled costs a TLB flush on every processor running a thread of this
// process: batches side by side wait on each other there. A file up to this
// size is read here into the thread's own buffer, made once, and scanned
// as memory; a larger one goes by descriptor.
constexpr std::size_t kBufferedFile = std::size_t{1} << 20;

struct ThreadBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    uint8_t* Get() {
        if (bytes == nullptr) bytes.reset(new (std::nothrow) uint8_t[kBufferedFile]);
        return bytes.get();
    }
};
thread_local ThreadBuffer t_buffer;

// Reads up to size bytes from the start; fewer where the file has shrunk.
bool ReadWhole(int fd, uint8_t* bytes, std::size_t size, std::size_t& read) {
    read = 0;
    while (read < size) {
        const ssize_t got = pread(fd, bytes + read, size - read, static_cast<off_t>(read));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        read += static_cast<std::size_t>(got);
    }
    return true;
}

// libclamav's own messages would go to the client's standard error. Its
// errors while a database loads are what tells the file, the line and the
// reason, so they go to the open that loads it, one a line, as long as
// whole lines fit its details; at any other time they go nowhere.
thread_local std::string* t_loadWords = nullptr;
// An error while a file is scanned: libclamav may still call the file
// clean (one whose temporary folder cannot be made, say), having read less
// than all of it. The first error's words, for the report.
thread_local std::string* t_scanError = nullptr;

void TakeMessage(enum cl_msg severity, const char*, const char* message, void*) {
    if (t_scanError != nullptr && severity == CL_MSG_ERROR && message != nullptr && t_scanError->empty()) {
        t_scanError->assign(message, strnlen(message, KORMX_ENGINE_WORDS_SIZE - 1));
        while (!t_scanError->empty() && (t_scanError->back() == '\n' || t_scanError->back() == '.')) t_scanError->pop_back();
        if (t_scanError->empty()) t_scanError->push_back('?');
    }
    if (t_loadWords == nullptr || severity != CL_MSG_ERROR || message == nullptr) return;
    std::size_t length = std::strlen(message);
    while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == '\r')) --length;
    if (length == 0 || t_loadWords->size() + length + 1 >= KORMX_DETAILS_WORDS_SIZE) return;
    if (!t_loadWords->empty()) t_loadWords->push_back('\n');
    t_loadWords->append(message, length);
}

// The error heard while one file is scanned.
class ScanError {
public:
    ScanError() { t_scanError = &words_; }
    ~ScanError() { t_scanError = nullptr; }
    ScanError(const ScanError&) = delete;
    ScanError& operator=(const ScanError&) = delete;
    bool Heard() const { return !words_.empty(); }
    const std::string& Words() const { return words_; }

private:
    std::string words_;
};

// The messages of one load, for as long as it lasts.
class LoadWords {
public:
    explicit LoadWords(std::string& words) { t_loadWords = &words; }
    ~LoadWords() { t_loadWords = nullptr; }
    LoadWords(const LoadWords&) = delete;
    LoadWords& operator=(const LoadWords&) = delete;
};

bool StartLibrary() {
    static std::once_flag once;
    static cl_error_t started = CL_EARG;
    std::call_once(once, [] {
        cl_set_clcb_msg(&TakeMessage);
        started = cl_init(CL_INIT_DEFAULT);
    });
    return started == CL_SUCCESS;
}

// What a scan's callbacks heard: libclamav names a limit met by the whole
// file (its size) only there, with no name in the scan's own result.
struct Heard {
    char name[KORMX_NAME_SIZE];
};

void OnFound(int, const char* name, void* context) {
    if (context == nullptr || name == nullptr) return;
    CopyName(static_cast<Heard*>(context)->name, name, std::strlen(name));
}

// An encrypted archive or document is always looked for: what it holds
// was not scanned, so it is never clean, and it is a finding only where
// the settings ask for that.
constexpr char kEncryptedPrefix[] = "Heuristics.Encrypted.";

Outcome Judge(cl_error_t result, const char* virusName, const Heard& heard, bool alertEncrypted,
              Detection& detection) {
    if (result == CL_VIRUS) {
        const char* const name = virusName != nullptr ? virusName : heard.name;
        if (!alertEncrypted && std::strncmp(name, kEncryptedPrefix, sizeof kEncryptedPrefix - 1) == 0) {
            detection.limit = KORMX_LIMIT_ENCRYPTED;
            return Outcome::NotWhole;
        }
        detection.limit = LimitOfClamavName(name);
        if (detection.limit != KORMX_LIMIT_NONE) return Outcome::NotWhole;
        CopyName(detection.name, name, std::strlen(name));
        return Outcome::Infected;
    }
    if (result == CL_CLEAN) return Outcome::Clean;
    detection.code = static_cast<uint32_t>(result);
    return Outcome::Unreadable;
}

// clamscan's defaults, every parser and the general heuristics, as the
// detection settings change them; a limit met and an encrypted archive or
// document are said: a file not scanned whole is never clean.
cl_scan_options ClamavOptions(uint8_t detection) {
    cl_scan_options options = {};
    options.parse = ~0u;
    if ((detection & KORMX_DETECT_HEURISTICS) != 0) options.general = CL_SCAN_GENERAL_HEURISTICS;
    options.heuristic = CL_SCAN_HEURISTIC_EXCEEDS_MAX | CL_SCAN_HEURISTIC_ENCRYPTED_ARCHIVE |
                        CL_SCAN_HEURISTIC_ENCRYPTED_DOC;
    if ((detection & KORMX_DETECT_MACROS) != 0) options.heuristic |= CL_SCAN_HEURISTIC_MACROS;
    return options;
}

class ClamavBackend final : public Backend {
public:
    ClamavBackend(EnginePointer engine, std::string database, std::string states, unsigned int loadOptions,
                  uint32_t version, std::string key, const cl_scan_options& options, uint8_t detection)
        : engine_(std::move(engine)),
          database_(std::move(database)),
          states_(std::move(states)),
          loadOptions_(loadOptions),
          version_(version),
          key_(std::move(key)),
          keyed_(!key_.empty()),
          options_(options),
          alertEncrypted_((detection & KORMX_DETECT_ENCRYPTED) != 0) {}

    SettingsError Load(const uint32_t* loadedBefore, uint32_t& loadedNow) override {
        loadedNow = 0;
        if (loadedBefore != nullptr && keyed_) {
            signatures_ = expected_ = *loadedBefore;
            return {};
        }
        const SettingsError& error = LoadOnce();
        if (error.open == KORMX_OPEN_DONE) loadedNow = signatures_;
        return error;
    }

    bool KeyLost() const override { return failed_ || !keyed_; }

    void BeforeFork() override { LoadOnce(); }

    // A forked child's compiled signatures are the parent's pages: freeing
    // them would copy each one only to throw it away as the process ends.
    // They stay reachable until then.
    ~ClamavBackend() override {
        if (forked_) g_forkedEngine = engine_.release();
    }
    ClamavBackend(const ClamavBackend&) = delete;
    ClamavBackend& operator=(const ClamavBackend&) = delete;

    Outcome ScanFile(const char* path, Detection& detection, FileDigest* digest, cache::ReadState* watched) override {
        // Regular files only, opened without waiting, as the demo does.
        const platform::host::ReachablePath reached(path);
        const FileHandle file(reached.get() != nullptr ? open(reached.get(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)
                                                       : -1);
        struct stat status;
        if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            detection.code = static_cast<uint32_t>(CL_EOPEN);
            return Outcome::Unreadable;
        }
        if (!Ready(detection)) return Outcome::Unreadable;
        // An engine loaded from a database that moved since the open judges
        // on, but its verdicts are not what the key names: none is kept.
        cache::ReadWatch watch(keyed_ ? watched : nullptr);
        watch.Begin(file.get());
        const Outcome outcome = Scan(file.get(), status, path, detection, digest);
        watch.End(file.get());
        return outcome;
    }

    Outcome ScanBuffer(const uint8_t* bytes, std::size_t size, Detection& detection) override {
        if (!Ready(detection)) return Outcome::Unreadable;
        return ScanMemory(bytes, size, nullptr, detection);
    }

    bool Signature(std::size_t index, SignatureInfo& info) const override {
        const clamav::DatabaseFacts& facts = Facts();
        if (index >= facts.starts.size()) return false;
        const char* const name = facts.names.data() + facts.starts[index];
        CopyName(info.name, name, std::strlen(name));
        info.length = 0;
        info.fromFile = true;
        return true;
    }

    void Describe(Description& description) override {
        description.backend = KORMX_BACKEND_LIBCLAMAV;
        description.signatures = signatures_;
        description.databaseVersion = version_;
        const char* const version = cl_retver();
        std::strncpy(description.version, version, sizeof description.version - 1);
    }

    bool Concurrent() const override { return true; }

    bool VerdictKey(std::string& key) const override {
        if (!keyed_) return false;
        key = key_;
        return true;
    }

    // The child has one thread: the engine's folder may change between scans.
    bool AfterFork(const char* tempFolder, const char* spillFolder) override {
        forked_ = true;
        if (tempFolder[0] != '\0' && cl_engine_set_str(engine_.get(), CL_ENGINE_TMPDIR, tempFolder) != CL_SUCCESS) {
            return false;
        }
        temp_ = tempFolder;
        spill_ = spillFolder;
        return true;
    }

private:
    // The names, as the load read them, or read at the first request where
    // the load was put off.
    const clamav::DatabaseFacts& Facts(clamav::DatabaseFacts* read = nullptr) const {
        std::call_once(read_, [&] {
            if (read != nullptr) facts_ = std::move(*read);
            else clamav::ReadDatabaseFacts(database_.c_str(), facts_);
        });
        return facts_;
    }

    SettingsError LoadNow() {
        SettingsError refused = {KORMX_OPEN_BAD_DATABASE, KORMX_SETTING_DATABASE};
        // Every line is checked as it is now, just before libclamav reads
        // it, even where names were read before: a load put off is of the
        // bytes that passed at a load before, unless they changed since.
        clamav::DatabaseFacts facts;
        clamav::ReadDatabaseFacts(database_.c_str(), facts);
        if (!facts.badFile.empty()) {
            loadCode_ = CL_EMALFDB;
            refused.words = facts.badFile + ", line " + std::to_string(facts.badLine) +
                            ": not valid UTF-8 (a signature's name must be)";
            return refused;
        }
        Facts(&facts);
        const LoadWords words(refused.words);
        unsigned int signatures = 0;
        loadCode_ = cl_load(database_.c_str(), engine_.get(), &signatures, loadOptions_);
        if (loadCode_ == CL_EOPEN || loadCode_ == CL_EACCES) {
            refused.open = KORMX_OPEN_NO_DATABASE;
            return refused;
        }
        if (loadCode_ == CL_SUCCESS && signatures == 0) loadCode_ = CL_EMALFDB;
        if (loadCode_ == CL_SUCCESS) loadCode_ = cl_engine_compile(engine_.get());
        // A database of no signature would call every file clean.
        if (loadCode_ != CL_SUCCESS) return refused;
        // The key stands for what was loaded only where the files are still
        // those it digested and give what they gave before.
        if (clamav::DatabaseStates(database_.c_str()) != states_ || (expected_ != 0 && signatures != expected_)) {
            keyed_ = false;
        }
        signatures_ = signatures;
        return {};
    }

    const SettingsError& LoadOnce() {
        std::call_once(loaded_, [this] {
            loadError_ = LoadNow();
            failed_ = loadError_.open != KORMX_OPEN_DONE;
        });
        return loadError_;
    }

    // The engine, loaded now where the open put that off. A load that fails
    // then makes every file not scanned, with libclamav's words.
    bool Ready(Detection& detection) {
        if (LoadOnce().open == KORMX_OPEN_DONE) return true;
        detection.code = static_cast<uint32_t>(loadCode_);
        const std::string words = "the database did not load: " + loadError_.words;
        CopyName(detection.words, words.c_str(), words.size());
        return false;
    }

    // A scan that met an error is never clean: libclamav says clean of a
    // file whose temporary folder it could not make, or whose members it
    // could not write out. Where a folder to spill to is named, the scan
    // runs again writing there.
    template <class Scan>
    Outcome Judged(Scan scan, Detection& detection) {
        if (spill_.empty() || temp_.empty()) return JudgedOnce(scan, detection);
        Outcome outcome;
        {
            const std::shared_lock<std::shared_mutex> reading(tmpdirLock_);
            outcome = JudgedOnce(scan, detection);
        }
        if (outcome != Outcome::Unreadable) return outcome;
        // The engine's folder changes while no other scan of this process
        // reads it.
        const std::unique_lock<std::shared_mutex> changing(tmpdirLock_);
        if (cl_engine_set_str(engine_.get(), CL_ENGINE_TMPDIR, spill_.c_str()) != CL_SUCCESS) return outcome;
        detection = {};
        outcome = JudgedOnce(scan, detection);
        // Back to the memory folder for the next file; should that fail, the
        // spill folder serves on.
        cl_engine_set_str(engine_.get(), CL_ENGINE_TMPDIR, temp_.c_str());
        return outcome;
    }

    template <class Scan>
    Outcome JudgedOnce(Scan scan, Detection& detection) {
        const char* virusName = nullptr;
        Heard heard = {};
        const ScanError error;
        const cl_error_t result = scan(virusName, heard);
        const Outcome outcome = Judge(result, virusName, heard, alertEncrypted_, detection);
        if (outcome != Outcome::Clean || !error.Heard()) return outcome;
        detection.code = static_cast<uint32_t>(CL_EWRITE);
        CopyName(detection.words, error.Words().c_str(), error.Words().size());
        return Outcome::Unreadable;
    }

    Outcome Scan(int fd, const struct stat& status, const char* path, Detection& detection, FileDigest* digest) {
        const auto size = static_cast<uint64_t>(status.st_size);
        uint8_t* const buffer = size <= kBufferedFile ? t_buffer.Get() : nullptr;
        if (buffer == nullptr) {
            return Judged(
                [&](const char*& virusName, Heard& heard) {
                    cl_scan_options options = options_;
                    unsigned long scanned = 0;
                    return cl_scandesc_callback(fd, path, &virusName, &scanned, engine_.get(), &options, &heard);
                },
                detection);
        }
        std::size_t read = 0;
        if (!ReadWhole(fd, buffer, static_cast<std::size_t>(size), read)) {
            detection.code = static_cast<uint32_t>(CL_EREAD);
            return Outcome::Unreadable;
        }
        // The bytes in hand give the checksum too: no second read.
        if (digest != nullptr && BeginSha256()) {
            UpdateSha256(buffer, read);
            digest->filled = FinishSha256(digest->sha256);
            digest->size = read;
        }
        return ScanMemory(buffer, read, path, detection);
    }

    Outcome ScanMemory(const uint8_t* bytes, std::size_t size, const char* name, Detection& detection) {
        const std::unique_ptr<cl_fmap_t, FmapCloser> map(cl_fmap_open_memory(bytes, size));
        if (map == nullptr) {
            detection.code = static_cast<uint32_t>(CL_EMEM);
            return Outcome::Unreadable;
        }
        return Judged(
            [&](const char*& virusName, Heard& heard) {
                cl_scan_options options = options_;
                unsigned long scanned = 0;
                return cl_scanmap_callback(map.get(), name, &virusName, &scanned, engine_.get(), &options, &heard);
            },
            detection);
    }

    EnginePointer engine_;
    const std::string database_;
    const std::string states_;  // the database files' states when the key was made
    const unsigned int loadOptions_;
    std::once_flag loaded_;
    SettingsError loadError_;  // set once, under loaded_
    cl_error_t loadCode_ = CL_SUCCESS;
    std::atomic<bool> failed_{false};
    std::atomic<uint32_t> signatures_{0};
    uint32_t expected_ = 0;  // what the load gave before, where it was put off
    const uint32_t version_;  // the newest signed file's
    mutable std::once_flag read_;
    mutable clamav::DatabaseFacts facts_;  // set once, under read_
    const std::string key_;  // empty: the database changed while it was digested
    std::atomic<bool> keyed_;
    const cl_scan_options options_;
    const bool alertEncrypted_;
    bool forked_ = false;
    std::string temp_;   // a forked child's own folder for temporary files
    std::string spill_;  // and where they go when it is full
    std::shared_mutex tmpdirLock_;  // held whole while the spill folder stands in
};

// What the engine's verdicts depend on besides the limits: libclamav's
// version, the scan's and the load's options, and the database, every file
// of it by content. All of it is known before the load: the same bytes
// loaded by the same libclamav with the same options give the same engine.
std::string KeyOf(const char* database, const std::string& states, unsigned int loadOptions,
                  const cl_scan_options& options) {
    std::string digest;
    if (!clamav::DigestDatabase(database, states, digest)) return {};
    std::string key = "libclamav";
    key.append(cl_retver()).push_back('\0');
    key.append(reinterpret_cast<const char*>(&options), sizeof options);
    key.append(reinterpret_cast<const char*>(&loadOptions), sizeof loadOptions);
    return key + digest + states;
}

bool SetLimit(cl_engine* engine, cl_engine_field field, uint64_t value) {
    return value == 0 || cl_engine_set_num(engine, field, static_cast<long long>(value)) == CL_SUCCESS;
}

}  // namespace

SettingsError MakeClamavBackend(const Settings& settings, std::shared_ptr<Backend>& backend) {
    if (!StartLibrary()) return {KORMX_OPEN_NO_BACKEND, KORMX_SETTING_BACKEND};
    const char* const database = settings.database.c_str();
    if (KindOfPath(database) == PathKind::Missing) return {KORMX_OPEN_NO_DATABASE, KORMX_SETTING_DATABASE};
    EnginePointer engine(cl_engine_new());
    if (engine == nullptr) return {KORMX_OPEN_NO_BACKEND, KORMX_SETTING_BACKEND};
    cl_engine_set_clcb_virus_found(engine.get(), &OnFound);
    const struct {
        cl_engine_field field;
        uint64_t value;
        uint8_t setting;
    } limits[] = {
        {CL_ENGINE_MAX_FILESIZE, settings.maxFilesize, KORMX_SETTING_MAX_FILESIZE},
        {CL_ENGINE_MAX_SCANSIZE, settings.maxScansize, KORMX_SETTING_MAX_SCANSIZE},
        {CL_ENGINE_MAX_FILES, settings.maxFiles, KORMX_SETTING_MAX_FILES},
        {CL_ENGINE_MAX_RECURSION, settings.maxRecursion, KORMX_SETTING_MAX_RECURSION},
    };
    for (const auto& limit : limits) {
        if (!SetLimit(engine.get(), limit.field, limit.value)) return {KORMX_OPEN_BAD_SETTINGS, limit.setting};
    }
    std::string states = clamav::DatabaseStates(database);
    // The signatures loaded depend on the load's options too (PUA).
    const unsigned int loadOptions = CL_DB_STDOPT | ((settings.detection & KORMX_DETECT_PUA) != 0 ? CL_DB_PUA : 0);
    const cl_scan_options options = ClamavOptions(settings.detection);
    std::string key = KeyOf(database, states, loadOptions, options);
    backend = std::make_shared<ClamavBackend>(std::move(engine), settings.database, std::move(states), loadOptions,
                                            clamav::DatabaseVersion(database), std::move(key), options,
                                            settings.detection);
    return {};
}

// The folder libclamav was built to use, where freshclam keeps the database.
std::string InstalledDatabase() {
    const char* const standIn = secure_getenv(kInstalledDatabaseVariable);
    if (standIn != nullptr) return standIn;
    const char* const folder = cl_retdbdir();
    return folder != nullptr ? folder : "";
}

}  // namespace korm::engine
