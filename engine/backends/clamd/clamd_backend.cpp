// clamd over its socket: one IDSESSION per open library, each file or
// buffer sent with INSTREAM, so the daemon never needs the caller's paths.
// A session serves one request at a time; one that fails is dropped and the
// next request connects anew.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/backends/open_backend.h"
#include "engine/backends/clamd/socket.h"

namespace korm::engine {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kReplySize = 1024;
// Codes in the ScanReport for what the daemon did not judge.
constexpr uint32_t kCodeAway = 1;      // no session: the daemon is away
constexpr uint32_t kCodeError = 2;     // the daemon answered ERROR
constexpr uint32_t kCodeTooLong = 3;   // longer than stream_max_length: not sent
constexpr uint32_t kCodeNoFile = 4;    // the file could not be opened or read

class ClamdBackend final : public Backend {
public:
    explicit ClamdBackend(const Settings& settings)
        : address_(settings.clamd),
          streamMax_(settings.streamMaxLength),
          timeout_(static_cast<uint32_t>(settings.clamdTimeout)) {}

    // Connects, checks PING and reads VERSION: false when the daemon is away.
    bool Start() {
        const std::lock_guard<std::mutex> hold(lock_);
        if (!Session()) return false;
        char reply[kReplySize];
        if (!Command("zVERSION", reply)) return false;
        ReadVersion(reply);
        return true;
    }

    ~ClamdBackend() override {
        if (session_.IsOpen()) session_.SendAll("zEND", 5);
    }

    Outcome ScanFile(const char* path, Detection& detection, FileDigest*) override {
        std::FILE* const file = OpenRegularFile(path);
        if (file == nullptr) {
            detection.code = kCodeNoFile;
            return Outcome::Unreadable;
        }
        const std::lock_guard<std::mutex> hold(lock_);
        const Outcome outcome = Stream(file, nullptr, 0, detection);
        std::fclose(file);
        return outcome;
    }

    Outcome ScanBuffer(const uint8_t* bytes, std::size_t size, Detection& detection) override {
        const std::lock_guard<std::mutex> hold(lock_);
        return Stream(nullptr, bytes, size, detection);
    }

    // The daemon tells no signature names.
    bool Signature(std::size_t, SignatureInfo&) const override { return false; }

    void Describe(Description& description) override {
        const std::lock_guard<std::mutex> hold(lock_);
        description.backend = KORMX_BACKEND_CLAMD;
        description.databaseVersion = databaseVersion_;
        std::memcpy(description.version, version_, sizeof description.version);
    }

    bool Concurrent() const override { return true; }

private:
    bool Session() {
        if (session_.IsOpen()) return true;
        replies_ = 0;
        char reply[kReplySize];
        if (!session_.Connect(address_.c_str(), timeout_) || !session_.SendAll("zIDSESSION", 11) ||
            !Command("zPING", reply) || std::strcmp(reply, "PONG") != 0) {
            session_.Close();
            return false;
        }
        return true;
    }

    // Sends one command (with its NUL) and reads its answer.
    bool Command(const char* command, char (&reply)[kReplySize]) {
        return session_.SendAll(command, std::strlen(command) + 1) && Reply(reply);
    }

    // One answer, up to its NUL, without the session's "<id>: " in front.
    // The daemon says nothing unasked, so nothing may follow the NUL.
    bool Reply(char (&reply)[kReplySize]) {
        std::size_t length = 0;
        for (;;) {
            const std::size_t got = session_.Receive(reply + length, sizeof reply - 1 - length);
            if (got == 0) return Drop();
            const void* const end = std::memchr(reply + length, '\0', got);
            length += got;
            if (end != nullptr) {
                if (static_cast<const char*>(end) != reply + length - 1) return Drop();
                break;
            }
            if (length + 1 >= sizeof reply) return Drop();
        }
        ++replies_;
        char* const colon = std::strstr(reply, ": ");
        char* end = nullptr;
        if (colon == nullptr || std::strtoul(reply, &end, 10) != replies_ || end != colon) return Drop();
        std::memmove(reply, colon + 2, std::strlen(colon + 2) + 1);
        return true;
    }

    bool Drop() {
        session_.Close();
        return false;
    }

    bool SendChunk(const void* bytes, std::size_t size) {
        const uint32_t length = static_cast<uint32_t>(size);
        const uint8_t header[4] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                                   static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
        return session_.SendAll(header, sizeof header) && (size == 0 || session_.SendAll(bytes, size));
    }

    // INSTREAM of a file, or of a buffer when file is null. A session kept
    // from an earlier request may have ended with a daemon that restarted
    // since: that one failure is tried once more on a new session.
    Outcome Stream(std::FILE* file, const uint8_t* bytes, std::size_t size, Detection& detection) {
        const bool kept = session_.IsOpen();
        const Outcome outcome = StreamOnce(file, bytes, size, detection);
        if (outcome != Outcome::Unreadable || detection.code != kCodeAway || !kept) return outcome;
        if (file != nullptr) std::rewind(file);
        detection = {};
        return StreamOnce(file, bytes, size, detection);
    }

    Outcome StreamOnce(std::FILE* file, const uint8_t* bytes, std::size_t size, Detection& detection) {
        if (!Session()) {
            detection.code = kCodeAway;
            return Outcome::Unreadable;
        }
        if (!session_.SendAll("zINSTREAM", 10)) return Away(detection);
        uint64_t sent = 0;
        bool tooLong = false;
        bool failedRead = false;
        for (;;) {
            const uint8_t* chunk = bytes + sent;
            std::size_t length = 0;
            if (file != nullptr) {
                length = std::fread(buffer_, 1, sizeof buffer_, file);
                chunk = buffer_;
                failedRead = std::ferror(file) != 0;
            } else {
                length = size - sent < kChunk ? static_cast<std::size_t>(size - sent) : kChunk;
            }
            if (length == 0 || failedRead) break;
            // The daemon would close the session; what is not sent is not judged.
            if (sent + length > streamMax_) {
                tooLong = true;
                break;
            }
            if (!SendChunk(chunk, length)) return Cut(detection);
            sent += length;
        }
        char reply[kReplySize];
        if (!SendChunk(nullptr, 0) || !Reply(reply)) return Away(detection);
        if (tooLong || failedRead) {
            detection.code = tooLong ? kCodeTooLong : kCodeNoFile;
            return Outcome::Unreadable;
        }
        const Outcome outcome = Judge(reply, detection);
        // After an ERROR (a stream over the daemon's limit, say) the daemon
        // closes the session: the next request starts a new one.
        if (outcome == Outcome::Unreadable) Drop();
        return outcome;
    }

    // A daemon that ends a stream early (past its StreamMaxLength) says
    // why before it closes: its words where they can still be read.
    Outcome Cut(Detection& detection) {
        char reply[kReplySize];
        if (!session_.IsOpen() || !Reply(reply)) return Away(detection);
        Drop();
        const Outcome outcome = Judge(reply, detection);
        // What was sent is only a part: never clean.
        if (outcome != Outcome::Clean) return outcome;
        detection.code = kCodeError;
        return Outcome::Unreadable;
    }

    Outcome Away(Detection& detection) {
        Drop();
        detection.code = kCodeAway;
        return Outcome::Unreadable;
    }

    static Outcome Judge(const char* reply, Detection& detection) {
        static const char kStream[] = "stream: ";
        static const char kFound[] = " FOUND";
        const std::size_t length = std::strlen(reply);
        if (std::strncmp(reply, kStream, sizeof kStream - 1) == 0) {
            const char* const verdict = reply + sizeof kStream - 1;
            if (std::strcmp(verdict, "OK") == 0) return Outcome::Clean;
            const std::size_t tail = sizeof kFound - 1;
            if (length > sizeof kStream - 1 + tail && std::strcmp(reply + length - tail, kFound) == 0) {
                CopyName(detection.name, verdict, length - tail - (sizeof kStream - 1));
                // A daemon with AlertExceedsMax names the limit it met.
                detection.limit = LimitOfClamavName(detection.name);
                if (detection.limit == KORMX_LIMIT_NONE) return Outcome::Infected;
                std::memset(detection.name, 0, sizeof detection.name);
                return Outcome::NotWhole;
            }
        }
        // "INSTREAM size limit exceeded. ERROR", say: the daemon's own words.
        detection.code = kCodeError;
        CopyName(detection.words, reply, length);
        return Outcome::Unreadable;
    }

    // "ClamAV 1.4.6/27500/Thu Dec 31 ...": the version and the database's.
    void ReadVersion(const char* reply) {
        static const char kName[] = "ClamAV ";
        std::memset(version_, 0, sizeof version_);
        if (std::strncmp(reply, kName, sizeof kName - 1) != 0) return;
        const char* const version = reply + sizeof kName - 1;
        const std::size_t length = std::strcspn(version, "/");
        std::memcpy(version_, version, length < sizeof version_ ? length : sizeof version_ - 1);
        if (version[length] == '/') databaseVersion_ = static_cast<uint32_t>(std::strtoul(version + length + 1, nullptr, 10));
    }

    const std::string address_;
    const uint64_t streamMax_;
    const uint32_t timeout_;
    std::mutex lock_;
    clamd::Socket session_;
    unsigned long replies_ = 0;
    char version_[14] = {};
    uint32_t databaseVersion_ = 0;
    uint8_t buffer_[kChunk];
};

}  // namespace

SettingsError MakeClamdBackend(const Settings& settings, std::shared_ptr<Backend>& backend) {
    auto clamd = std::make_shared<ClamdBackend>(settings);
    if (!clamd->Start()) return {KORMX_OPEN_CLAMD_AWAY, KORMX_SETTING_CLAMD};
    backend = std::move(clamd);
    return {};
}

}  // namespace korm::engine
