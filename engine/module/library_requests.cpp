// Library open and close, the virus list and the engine information.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/backends/open_backend.h"
#include "engine/cache/key_bytes.h"
#include "kormw32_reports.h"
#include "engine/module/engine_state.h"

namespace korm::engine {
namespace {

uint32_t WriteEntry(KORM_VirusEntry& target, std::size_t index) {
    KORMX_VirusEntry entry = {};
    SignatureInfo signature = {};
    uint32_t result = 0;
    if (index <= UINT32_MAX && State().backend->Signature(index, signature)) {
        std::memcpy(entry.name, signature.name, sizeof entry.name);
        entry.index = static_cast<uint16_t>(index);
        entry.position = static_cast<uint32_t>(index);
        entry.length = signature.length;
        entry.fromFile = signature.fromFile ? 1 : 0;
        result = 1;
    }
    std::memcpy(&target, &entry, sizeof target);
    return result;
}

const std::string& SourceOf(const Settings& settings) {
    switch (settings.backend) {
        case KORMX_BACKEND_LIBCLAMAV: return settings.database;
        case KORMX_BACKEND_CLAMD: return settings.clamd;
        default: return settings.signatures;
    }
}

void Failed(const SettingsError& error) {
    State().failedSetting = error.setting;
    State().details.settingsLine = error.line;
    State().details.words = error.words;
}

// The key of every verdict of this open: the backend's own and the
// settings that can change one. A backend that cannot tell keeps nothing.
void OpenCache(const Settings& settings, const Backend& backend) {
    std::string key;
    const bool keyed = backend.VerdictKey(key);
    key += VerdictSettings(settings);
    Sha256Digest digest = {};
    const bool hashed = keyed && cache::Sha256Of(key, digest);
    State().largestKept = UINT64_MAX;
    for (const uint64_t limit : {settings.maxFilesize, settings.maxScansize}) {
        if (limit != 0 && limit < State().largestKept) State().largestKept = limit;
    }
    State().cache.Open(settings.cache, hashed ? &digest : nullptr);
}

// The backend's signatures are compiled now, or, where the cache holds
// that these very signatures loaded before, at the first file it does not
// serve. A failed load is a failed open, as it always was.
SettingsError Start(const Settings& settings, std::shared_ptr<Backend> backend) {
    OpenCache(settings, *backend);
    cache::ResultCache& cache = State().cache;
    uint32_t before = 0;
    uint32_t now = 0;
    const bool known = cache.LoadedBefore(before);
    const SettingsError error = backend->Load(known ? &before : nullptr, now);
    if (error.open != KORMX_OPEN_DONE) {
        cache.Close();
        return error;
    }
    if (now != 0) {
        std::string key;
        // The database moved while it loaded: nothing it judges is keyed.
        if (backend->VerdictKey(key)) cache.RememberLoad(now);
        else OpenCache(settings, *backend);
    }
    State().backend = std::move(backend);
    return {};
}

uint32_t OpenDemo(const Settings& settings) {
    State().backend = MakeDemoBackend(State().signatures, settings);
    const uint32_t loaded = State().signatures.LoadFile(settings.signatures.c_str());
    if (loaded == KORMX_OPEN_DONE) Start(settings, State().backend);
    return loaded;
}

uint32_t OpenBackend(const Settings& settings) {
    SettingsError error;
    std::shared_ptr<Backend> backend;
    State().details.source = SourceOf(settings);
    switch (settings.backend) {
        case KORMX_BACKEND_LIBCLAMAV: error = MakeClamavBackend(settings, backend); break;
        case KORMX_BACKEND_CLAMD: error = MakeClamdBackend(settings, backend); break;
        default: return OpenDemo(settings);
    }
    if (error.open == KORMX_OPEN_DONE) error = Start(settings, std::move(backend));
    if (error.open != KORMX_OPEN_DONE) Failed(error);
    return error.open;
}

// Nothing chose: ClamAV's installed database where it holds one that loads,
// else the demo. Why it did not load stays in the details.
uint32_t OpenDefault(const Settings& settings) {
    Settings installed = settings;
    installed.backend = KORMX_BACKEND_LIBCLAMAV;
    installed.database = InstalledDatabase();
    if (!installed.database.empty()) {
        std::shared_ptr<Backend> backend;
        SettingsError error = MakeClamavBackend(installed, backend);
        if (error.open == KORMX_OPEN_DONE) error = Start(settings, std::move(backend));
        State().details.installedResult = static_cast<uint8_t>(error.open);
        State().details.source = installed.database;
        if (error.open == KORMX_OPEN_DONE) return KORMX_OPEN_DONE;
        State().details.words = error.words;
    }
    return OpenDemo(settings);
}

// A text into a details field, or empty where it does not fit whole.
template <std::size_t N>
void CopyWhole(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    if (text.size() < N) std::memcpy(field, text.data(), text.size());
}

void KeepSources(const Settings& settings) {
    for (std::size_t drive = 0; drive < KORMX_DRIVES; ++drive) State().bootSources[drive] = settings.bootSources[drive];
    State().memoryImage = settings.memoryImage;
}

}  // namespace

bool IsTerminated(const char* field, std::size_t size) { return std::memchr(field, '\0', size) != nullptr; }

void ResetBackend() {
    State().cache.Close();
    State().signatures.Reset();
    State().backend = MakeDemoBackend(State().signatures, Settings{});
    State().failedSetting = KORMX_SETTING_NONE;
    State().details = OpenDetails{};
    KeepSources(Settings{});
}

namespace {

// No request runs while a process forks: the backend is at rest.
void BeforeFork() {
    if (State().backend != nullptr) State().backend->BeforeFork();
}

}  // namespace

// Every open starts from the demo backend: a failed open never keeps the
// backend of an earlier one.
uint32_t OpenLibrary(KORM_OpenBlock& block) {
    static std::once_flag forks;
    std::call_once(forks, [] { BeforeEveryFork(&BeforeFork); });
    ResetBackend();
    const char* const path = block.params.path;
    if (!IsTerminated(path, sizeof block.params.path)) return KORMX_OPEN_UNREADABLE;
    OpenDetails& details = State().details;
    details.settingsFile = FindSettingsFile();
    Settings settings;
    const SettingsError error = ReadSettings(details.settingsFile, path, settings);
    details.chosenBy = settings.chosenBy;
    if (error.open == KORMX_OPEN_DONE) TakeOpenLimits(block.params, settings);
    if (error.open != KORMX_OPEN_DONE) {
        details.source = SourceOf(settings);
        Failed(error);
        return error.open;
    }
    const uint32_t opened =
        settings.chosenBy == KORMX_CHOSEN_DEFAULT ? OpenDefault(settings) : OpenBackend(settings);
    // A failed open keeps nothing of its settings.
    if (opened == KORMX_OPEN_DONE) KeepSources(settings);
    return opened;
}

uint32_t CloseLibrary() {
    ResetBackend();
    return 1;
}

// A checksum file open across the fork would have two writers.
uint32_t AfterFork(const KORM_AfterForkBlock& block) {
    if (!IsTerminated(block.tempFolder, sizeof block.tempFolder) ||
        !IsTerminated(block.spillFolder, sizeof block.spillFolder) || State().checksums.OpenCount() != 0) {
        return 0;
    }
    return State().backend->AfterFork(block.tempFolder, block.spillFolder) ? 1 : 0;
}

// The search value is the position to start at: 0 for the first entry.
uint32_t FirstVirus(KORM_FirstVirusBlock& block) { return WriteEntry(block.entry, block.search); }

uint32_t NextVirus(KORM_VirusEntry& entry) {
    KORMX_VirusEntry current;
    std::memcpy(&current, &entry, sizeof current);
    // The 32-bit position counts where it agrees with the 16-bit index; an
    // entry whose index was set alone goes by the index.
    const uint32_t position = (current.position & 0xFFFFu) == current.index ? current.position : current.index;
    return WriteEntry(entry, static_cast<std::size_t>(position) + 1);
}

namespace {

uint32_t GetCacheInfo(KORMX_CacheInfo& info) {
    const cache::CacheFacts facts = State().cache.Facts();
    KORMX_CacheInfo filled = {};
    std::memcpy(filled.marker, KORMX_MARKER, sizeof KORMX_MARKER);
    filled.state = static_cast<uint8_t>(facts.usable);
    filled.setAside = facts.setAside ? 1 : 0;
    filled.records = facts.records;
    filled.limit = facts.limit;
    filled.fileBytes = facts.fileBytes;
    filled.served = facts.served;
    filled.remembered = facts.remembered;
    std::memcpy(filled.folder, facts.folder.data(), std::min(facts.folder.size(), sizeof filled.folder - 1));
    std::memcpy(&info, &filled, sizeof filled);
    return 1;
}

}  // namespace

uint32_t GetInfo(void* info) {
    // A caller that asks for the cache's record says so in the marker.
    if (std::memcmp(info, KORMX_CACHE_INFO_MARKER, sizeof KORMX_CACHE_INFO_MARKER) == 0) {
        return GetCacheInfo(*static_cast<KORMX_CacheInfo*>(info));
    }
    KORMX_EngineInfo filled = {};
    std::memcpy(filled.marker, KORMX_MARKER, sizeof KORMX_MARKER);
    filled.version = 0x0100;
    Description description = {};
    State().backend->Describe(description);
    filled.signatures = static_cast<uint16_t>(description.signatures > UINT16_MAX ? UINT16_MAX : description.signatures);
    filled.fileSignatures = static_cast<uint16_t>(State().signatures.FileCount());
    filled.openChecksumFiles = static_cast<uint16_t>(State().checksums.OpenCount());
    filled.signatureErrorLine = State().signatures.ErrorLine();
    filled.signatureError = State().signatures.Error();
    filled.backend = description.backend;
    filled.failedSetting = State().failedSetting;
    filled.signatureCount = description.signatures;
    filled.databaseVersion = description.databaseVersion;
    std::memcpy(filled.engineVersion, description.version, sizeof filled.engineVersion);
    // Only a client that asks has given room for the details.
    const bool asked = std::memcmp(info, KORMX_DETAILS_REQUEST, sizeof KORMX_DETAILS_REQUEST) == 0;
    if (!asked) {
        std::memcpy(info, &filled, sizeof filled);
        return 1;
    }
    const OpenDetails& details = State().details;
    KORMX_EngineDetails full;
    std::memset(&full, 0, sizeof full);
    full.info = filled;
    full.chosenBy = details.chosenBy;
    full.installedResult = details.installedResult;
    full.settingsLine = details.settingsLine;
    CopyWhole(full.settingsFile, details.settingsFile);
    CopyWhole(full.source, details.source);
    CopyWhole(full.words, details.words);
    std::memcpy(info, &full, sizeof full);
    return 1;
}

}  // namespace korm::engine
