// clamd over its sockets: a pool of IDSESSION sessions per open library,
// spread over one or more daemons, one request at a time on each. A file
// goes as its open descriptor (FILDES) to a daemon on a Unix socket, so the
// caller's own permissions decide what can be read and nothing is copied,
// and as one INSTREAM over TCP and on Windows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/backends/open_backend.h"
#include "engine/backends/clamd/daemons.h"
#include "engine/system/hold_points.h"

namespace korm::engine {
namespace {

using clamd::Daemons;
using clamd::Lease;
using clamd::Session;
using clamd::Wait;

using clamd::ReplyText;
constexpr uint32_t kCodeAway = KORMX_CLAMD_NO_DAEMON;
constexpr uint32_t kCodeError = KORMX_CLAMD_ERROR;
constexpr uint32_t kCodeTooLong = KORMX_CLAMD_TOO_LONG;
constexpr uint32_t kCodeNoFile = KORMX_CLAMD_NO_FILE;
constexpr uint32_t kCodeInterrupted = KORMX_CLAMD_INTERRUPTED;

// What one request on one session came to: the wait that ended it, and
// when it was answered, the outcome.
struct Asked {
    Wait wait = Wait::Failed;
    Outcome outcome = Outcome::Unreadable;
};

// One file or buffer, as the request sends it.
struct Content {
    std::FILE* file;  // null for a buffer
    const uint8_t* bytes;
    std::size_t size;
};

// Over a size limit: not judged whole, and never sent again.
Outcome TooLong(Detection& detection) {
    detection.code = kCodeTooLong;
    detection.limit = KORMX_LIMIT_SIZE;
    return Outcome::NotWhole;
}

// "stream: OK", "fd[7]: Eicar-Signature FOUND", "...: <why> ERROR", and the
// daemon's own StreamMaxLength: "INSTREAM size limit exceeded. ERROR".
Outcome Judge(const char* reply, Detection& detection) {
    static const char kFound[] = " FOUND";
    static const char kStreamLimit[] = "INSTREAM size limit exceeded.";
    if (std::strncmp(reply, kStreamLimit, sizeof kStreamLimit - 1) == 0) {
        CopyName(detection.words, reply, std::strlen(reply));
        return TooLong(detection);
    }
    const char* const label = std::strstr(reply, ": ");
    if (label != nullptr) {
        const char* const verdict = label + 2;
        const std::size_t length = std::strlen(verdict);
        if (std::strcmp(verdict, "OK") == 0) return Outcome::Clean;
        const std::size_t tail = sizeof kFound - 1;
        if (length > tail && std::strcmp(verdict + length - tail, kFound) == 0) {
            CopyName(detection.name, verdict, length - tail);
            // A daemon with AlertExceedsMax names the limit it met.
            detection.limit = LimitOfClamavName(detection.name);
            if (detection.limit == KORMX_LIMIT_NONE) return Outcome::Infected;
            std::memset(detection.name, 0, sizeof detection.name);
            return Outcome::NotWhole;
        }
    }
    // "INSTREAM size limit exceeded. ERROR", say: the daemon's own words.
    detection.code = kCodeError;
    const char* const words = label != nullptr ? label + 2 : reply;
    CopyName(detection.words, words, std::strlen(words));
    return Outcome::Unreadable;
}

void PutLength(uint8_t* at, std::size_t size) {
    const uint32_t length = static_cast<uint32_t>(size);
    at[0] = static_cast<uint8_t>(length >> 24);
    at[1] = static_cast<uint8_t>(length >> 16);
    at[2] = static_cast<uint8_t>(length >> 8);
    at[3] = static_cast<uint8_t>(length);
}

// The file's own descriptor, for the daemon to read with it.
Asked SendDescriptor(Session& session, std::FILE* file, Detection& detection) {
    Asked asked;
    ReplyText reply;
    asked.wait = session.socket.SendAll("zFILDES", 8);
    if (asked.wait == Wait::Done) asked.wait = session.socket.SendOpenFile(fileno(file));
    if (asked.wait == Wait::Done) asked.wait = Reply(session, reply);
    if (asked.wait == Wait::Done) asked.outcome = Judge(reply, detection);
    return asked;
}

// INSTREAM of a file, or of a buffer, one send a chunk. Bytes past
// stream_max_length are never sent (the daemon would close the session):
// what is not sent is not judged.
Asked SendStream(Session& session, const Content& content, uint64_t streamMax, Detection& detection) {
    using clamd::kChunk;
    using clamd::kDataAt;
    using clamd::kLengthAt;
    Asked asked{Wait::Done};
    uint8_t* const data = session.buffer + kDataAt;
    std::memcpy(session.buffer, clamd::kStreamCommand, kLengthAt);
    std::size_t from = 0;
    uint64_t sent = 0;
    bool tooLong = false;
    bool failedRead = false;
    for (bool last = false; !last && asked.wait == Wait::Done; from = kLengthAt) {
        std::size_t length = 0;
        if (content.file != nullptr) {
            length = std::fread(data, 1, kChunk, content.file);
            failedRead = std::ferror(content.file) != 0;
            last = length < kChunk || failedRead;
        } else {
            length = content.size - sent < kChunk ? static_cast<std::size_t>(content.size - sent) : kChunk;
            std::memcpy(data, content.bytes + sent, length);
            last = sent + length == content.size;
        }
        tooLong = sent + length > streamMax;
        if (failedRead || tooLong) {
            length = 0;
            last = true;
        }
        PutLength(session.buffer + kLengthAt, length);
        std::size_t end = kDataAt + length;
        if (last && length > 0) {
            PutLength(session.buffer + end, 0);
            end += 4;
        }
        asked.wait = session.socket.SendAll(session.buffer + from, end - from);
        sent += length;
    }
    ReplyText reply;
    // A daemon that refuses the stream (over its StreamMaxLength) says so
    // and closes: its answer may be waiting behind the failed send.
    if (asked.wait == Wait::Done || asked.wait == Wait::Failed) {
        const Wait answered = Reply(session, reply);
        if (asked.wait == Wait::Done || answered == Wait::Done) asked.wait = answered;
    }
    if (asked.wait != Wait::Done) return asked;
    if (tooLong) {
        asked.outcome = TooLong(detection);
        return asked;
    }
    if (failedRead) {
        detection.code = kCodeNoFile;
        return asked;
    }
    asked.outcome = Judge(reply, detection);
    return asked;
}

class ClamdBackend final : public Backend {
public:
    explicit ClamdBackend(const Settings& settings)
        : daemons_(settings, &AbortAsked), streamMax_(settings.streamMaxLength) {}

    bool Start() { return daemons_.Start(); }

    Outcome ScanFile(const char* path, Detection& detection, FileDigest*, cache::ReadState*) override {
        std::FILE* const file = OpenRegularFile(path);
        const bool held = file != nullptr && TestHold(HoldPoint::Read);
        const Outcome outcome = !held ? NoFile(detection) : Scan({file, nullptr, 0}, detection);
        if (file != nullptr) std::fclose(file);
        daemons_.TakeNotice(detection);
        return outcome;
    }

    Outcome ScanBuffer(const uint8_t* bytes, std::size_t size, Detection& detection) override {
        return Scan({nullptr, bytes, size}, detection);
    }

    // The daemon tells no signature names.
    bool Signature(std::size_t, SignatureInfo&) const override { return false; }

    void Describe(Description& description) override {
        description.backend = KORMX_BACKEND_CLAMD;
        daemons_.Describe(description.version, sizeof description.version, description.databaseVersion);
    }

    bool Concurrent() const override { return true; }

    bool AfterFork(const char*, const char*) override {
        daemons_.LeaveIdleToParent();
        return true;
    }

    // The daemon's own limits, and signature files added to its database
    // without a new version, are not visible from here: its verdicts are
    // never kept.
    bool VerdictKey(std::string&) const override { return false; }

private:
    static Outcome NoFile(Detection& detection) {
        detection.code = kCodeNoFile;
        return Outcome::Unreadable;
    }

    // On the least busy daemon that has not failed this content; a request
    // that a failure cut short goes again to another. Only a content that
    // every daemon failed is unreadable.
    Outcome Scan(const Content& content, Detection& detection) {
        if (OverStreamMax(content)) return TooLong(detection);
        Daemons::Tried tried;
        for (;;) {
            Lease lease = daemons_.Acquire(tried);
            if (lease.wait == Wait::Interrupted) return Interrupted(detection);
            if (!lease) {
                detection.code = kCodeAway;
                return Outcome::Unreadable;
            }
            if (content.file != nullptr) std::rewind(content.file);
            Detection answer = {};
            const Asked asked = lease.session->local && content.file != nullptr
                                    ? SendDescriptor(*lease.session, content.file, answer)
                                    : SendStream(*lease.session, content, streamMax_, answer);
            if (asked.wait == Wait::Done) {
                // After an ERROR (a stream over the daemon's limit, say) the
                // daemon closes the session: the next request starts a new one.
                lease.Release(answer.code != kCodeError && answer.code != kCodeTooLong);
                detection = answer;
                return asked.outcome;
            }
            if (asked.wait == Wait::Interrupted) {
                // An answer still owed: the session cannot serve another.
                lease.Release(false);
                return Interrupted(detection);
            }
            daemons_.Failed(lease, asked.wait, tried);
        }
    }

    // Longer than the backend sends, by either way, is never sent: the same
    // limit for descriptors, so a daemon's own size limits never pass part
    // of a file as clean. A size that cannot be learned is too long.
    bool OverStreamMax(const Content& content) const {
        if (content.file == nullptr) return content.size > streamMax_;
        const bool ended = std::fseek(content.file, 0, SEEK_END) == 0;
        const long size = ended ? std::ftell(content.file) : -1;
        std::rewind(content.file);
        return size < 0 || static_cast<uint64_t>(size) > streamMax_;
    }

    static Outcome Interrupted(Detection& detection) {
        detection = {};
        detection.code = kCodeInterrupted;
        return Outcome::Unreadable;
    }

    Daemons daemons_;
    const uint64_t streamMax_;
};

}  // namespace

SettingsError MakeClamdBackend(const Settings& settings, std::shared_ptr<Backend>& backend) {
    // What a daemon detects is its own configuration's: a request for
    // another detection is refused, never quietly left undone.
    if (const uint8_t setting = DetectionSetting(settings.detection); setting != KORMX_SETTING_NONE) {
        return {KORMX_OPEN_BAD_SETTINGS, setting, 0, "clamd detects what its own configuration sets"};
    }
    auto clamd = std::make_shared<ClamdBackend>(settings);
    if (!clamd->Start()) return {KORMX_OPEN_CLAMD_AWAY, KORMX_SETTING_CLAMD};
    backend = std::move(clamd);
    return {};
}

}  // namespace korm::engine
