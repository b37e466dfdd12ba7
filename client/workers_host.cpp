#include "client/workers.h"

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string_view>
#include <system_error>

#include "client/console.h"
#include "client/escape.h"
#include "kormw32.h"
#include "kormw32_reports.h"

namespace kormscan {
namespace {

// A worker's messages, one datagram each: the progress of its batch, and
// the end of the batch with its verdict.
enum class Say : uint32_t { Progress = 1, Ended = 2 };

struct Header {
    Say say;
    uint32_t form;        // Progress: the progress message's wParam
    uint32_t pathLength;  // Progress: the bytes of the record's path, up to its NUL
    uint32_t verdict;     // Ended
};

constexpr std::size_t kLargestRecord =
    std::max({sizeof(KORM_ScanProgress), sizeof(KORM_SetupProgress), sizeof(KORM_SkippedRecord),
              sizeof(KORM_ChecksumChange)});

struct Message {
    Header header;
    alignas(8) uint8_t record[kLargestRecord];
};
static_assert(offsetof(Message, record) == sizeof(Header), "a datagram is received whole into a Message");

// Every record begins with its path field: a record crosses the socket, and
// waits to be told, as the used bytes of the path and then what follows the
// field.
static_assert(offsetof(KORM_ScanProgress, file.file.path) == 0 && offsetof(KORM_SetupProgress, file.path) == 0 &&
              offsetof(KORM_SkippedRecord, path) == 0 && offsetof(KORM_ChecksumChange, path) == 0);

// The bytes of each progress record that the report reads; 0: one it does not.
std::size_t RecordSize(uint32_t form) {
    switch (form) {
        case KORM_PROGRESS_SCAN: return sizeof(KORM_ScanProgress);
        case KORM_PROGRESS_SETUP:
        case KORM_PROGRESS_CHECKSUMS_UNWRITTEN: return sizeof(KORM_SetupProgress);
        case KORM_PROGRESS_SKIPPED: return sizeof(KORM_SkippedRecord);
        case KORM_PROGRESS_CHECKSUM_CHANGE: return sizeof(KORM_ChecksumChange);
        default: return 0;
    }
}

// What follows the path field of a record of form.
std::size_t TailSize(uint32_t form) { return RecordSize(form) - KORM_PATH_SIZE; }

// A record whole at record from its path and tail at compact (which may be
// record itself): the path's NUL is put back, the rest of its field unset.
void Expand(uint32_t form, std::size_t pathLength, const uint8_t* compact, uint8_t* record) {
    std::memmove(record + KORM_PATH_SIZE, compact + pathLength, TailSize(form));
    if (compact != record) std::memcpy(record, compact, pathLength);
    if (pathLength < KORM_PATH_SIZE) record[pathLength] = 0;
}

// What a record tells of, so that a unit run again tells each thing once.
uint64_t KeyOf(uint32_t form, const uint8_t* record, std::size_t pathLength) {
    const std::string_view path(reinterpret_cast<const char*>(record), pathLength);
    return std::hash<std::string_view>{}(path) * 31 + form;
}

// --- the worker's side ------------------------------------------------------

volatile sig_atomic_t g_workerStop = 0;

void WorkerInterrupted(int) {
    g_workerStop = 1;
    KORM_AbortScan();
}

struct Channel {
    int fd;
};

[[noreturn]] void Lost() { _exit(1); }

void Forward(uint32_t form, const void* record, void* context) {
    // A stop asked before the batch began (which clears the abort) is asked again.
    if (g_workerStop != 0) KORM_AbortScan();
    if (RecordSize(form) == 0) return;
    auto* const bytes = static_cast<char*>(const_cast<void*>(record));
    const std::size_t pathLength = strnlen(bytes, KORM_PATH_SIZE);
    Header header = {Say::Progress, form, static_cast<uint32_t>(pathLength), 0};
    iovec parts[] = {{&header, sizeof header}, {bytes, pathLength}, {bytes + KORM_PATH_SIZE, TailSize(form)}};
    msghdr message = {};
    message.msg_iov = parts;
    message.msg_iovlen = std::size(parts);
    if (sendmsg(static_cast<Channel*>(context)->fd, &message, MSG_NOSIGNAL) < 0) Lost();
}

// The worker's whole life: units by index until there are none or a stop.
[[noreturn]] void WorkerMain(int fd, pid_t parent, const std::vector<Unit>& units, const Jobs& jobs,
                             const std::string& temp, const std::string& spill) {
    // Whatever ends the parent ends the worker.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) Lost();
    struct sigaction action = {};
    action.sa_handler = &WorkerInterrupted;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigprocmask(SIG_UNBLOCK, &interrupts, nullptr);
    if (KORM_AfterFork(temp.c_str(), spill.c_str()) != 1) Lost();
    Channel channel{fd};
    {
        ProgressWindow window(&Forward, &channel);
        uint32_t next = 0;
        while (window.Handle() != 0 && g_workerStop == 0 && recv(fd, &next, sizeof next, 0) == sizeof next &&
               next < units.size()) {
            const Header ended = {Say::Ended, 0, 0, jobs.batch(units[next], window.Handle(), jobs.batchContext)};
            if (send(fd, &ended, sizeof ended, MSG_NOSIGNAL) < 0) Lost();
            // What the unit's scans freed goes back to the system: a worker
            // then holds what one scan needs, not the most any unit needed.
            malloc_trim(0);
        }
    }
    KORM_CloseLib();
    _exit(0);
}

// --- the parent's side ------------------------------------------------------

constexpr int kPollMs = 100;
constexpr int kReadsAtOnce = 64;
// Room for two of the largest records (the kernel doubles it): a socket
// whose buffer is smaller than a record refuses to send it at all.
constexpr int kAheadBytes = static_cast<int>(2 * sizeof(Message));
// What a worker may have told ahead of the report, per unit, before it
// waits: some 32 files scanned, of paths as long as a tree's commonly are.
constexpr std::size_t kHeldBytes = 32 * (sizeof(KORM_ScanProgress) - KORM_PATH_SIZE + 256);
constexpr std::size_t kAffinityWindow = 4;  // units per worker looked at for a file of its size
constexpr unsigned kTries = 2;
constexpr std::size_t kIdle = SIZE_MAX;
constexpr std::size_t kEnding = SIZE_MAX - 1;  // told there is nothing more

struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::size_t unit = kIdle;
    std::string temp;
    std::string spill;
};

struct UnitState {
    std::string held;  // records not yet told: form, path length, compact record
    bool ended = false;
    unsigned tries = 0;  // handed to a worker so often
    uint16_t seen = KORMX_SCAN_CLEAN;  // what its records told, folded
    // Keys of what it has told: the first toldBefore, sorted, by runs that
    // were lost; the rest by the run now.
    std::vector<uint64_t> told;
    std::size_t toldBefore = 0;
    // A setup's: the folder of the last file it told set up, whose
    // checksum file a lost worker may have left unwritten.
    std::string folder;
};

// "ended by signal 9", "ended with status 3".
std::string HowItEnded(int status) {
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

class Pool {
public:
    Pool(const std::vector<Unit>& units, const Jobs& jobs, const WorkerFolders& folders)
        : units_(units), jobs_(jobs), folders_(folders), state_(units.size()) {
        for (std::size_t i = 0; i < units.size(); ++i) order_.push_back(i);
        std::stable_sort(order_.begin(), order_.end(),
                         [&](std::size_t a, std::size_t b) { return WalkedBefore(units[a], units[b]); });
        rank_.resize(units.size());
        for (std::size_t i = 0; i < order_.size(); ++i) rank_[order_[i]] = i;
        taken_.resize(units.size());
    }

    uint16_t Run() {
        workers_.resize(jobs_.workers);
        for (std::size_t w = 0; w < workers_.size(); ++w) Start(w);
        while (Live() != 0) {
            if (Stopping() && !stopSent_) {
                stopSent_ = true;
                for (const Worker& worker : workers_) {
                    if (worker.pid > 0) kill(worker.pid, SIGINT);
                }
            }
            for (std::size_t w = 0; w < workers_.size(); ++w) {
                if (workers_[w].pid > 0 && workers_[w].fd >= 0 && workers_[w].unit == kIdle) Hand(w);
            }
            Wait();
        }
        // No worker is left for what has not run (none could start, or
        // none lasted): it was not scanned. After a stop it is simply not.
        for (std::size_t unit = 0; unit < units_.size() && !Stopping(); ++unit) {
            if (!state_[unit].ended) GiveUp(unit, "no worker could scan it");
        }
        // Units cut short by a stop: what they told, in order.
        for (; head_ < order_.size(); ++head_) Release(order_[head_]);
        return verdict_;
    }

private:
    bool Stopping() const { return jobs_.interrupted->load(); }

    std::size_t Live() const {
        return static_cast<std::size_t>(
            std::count_if(workers_.begin(), workers_.end(), [](const Worker& worker) { return worker.pid > 0; }));
    }

    bool Start(std::size_t w) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
        // A worker runs ahead of the report by a few files at most, so that a
        // stop ends it soon after the report stops taking lines.
        const int sendBuffer = kAheadBytes;
        setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        Worker& worker = workers_[w];
        worker.temp = folders_.memory.empty() ? std::string() : folders_.memory + "/" + std::to_string(w);
        worker.spill = folders_.disk.empty() ? std::string() : folders_.disk + "/" + std::to_string(w);
        for (const std::string& folder : {worker.temp, worker.spill}) {
            if (!folder.empty()) mkdir(folder.c_str(), 0700);
        }
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            for (const Worker& other : workers_) {
                if (other.fd >= 0) close(other.fd);
            }
            close(pair[0]);
            WorkerMain(pair[1], parent, units_, jobs_, worker.temp, worker.spill);
        }
        close(pair[1]);
        if (pid < 0) {
            close(pair[0]);
            return false;
        }
        worker.pid = pid;
        worker.fd = pair[0];
        worker.unit = kIdle;
        return true;
    }

    // The next unit for worker w: one to run again first, then in the
    // order of the walk, so that the report is told soon after the scan; a
    // file near the front whose size is w's goes to w, so that copies of one
    // file meet one engine, which knows the first copy clean. The first unit
    // not yet told is never passed over.
    bool Next(std::size_t w, std::size_t& unit) {
        if (!again_.empty()) {
            unit = again_.front();
            again_.pop_front();
            return true;
        }
        while (first_ < order_.size() && taken_[order_[first_]]) ++first_;
        if (first_ == order_.size()) return false;
        std::size_t chosen = first_;
        if (first_ != head_) {
            const std::size_t window = std::min(order_.size(), first_ + kAffinityWindow * workers_.size());
            for (std::size_t at = first_; at < window; ++at) {
                const Unit& candidate = units_[order_[at]];
                if (!taken_[order_[at]] && candidate.fileSize != 0 && candidate.fileSize % workers_.size() == w) {
                    chosen = at;
                    break;
                }
            }
        }
        unit = order_[chosen];
        taken_[unit] = true;
        return true;
    }

    // A worker whose unit is not the first to be told waits once it is well
    // ahead, unless a unit waits for a worker to take it (the first one, or
    // one to run again), or the workers are stopping.
    bool Readable(const Worker& worker) const {
        if (worker.unit >= units_.size() || rank_[worker.unit] == head_) return true;
        if (!again_.empty() || Stopping()) return true;
        if (head_ < order_.size() && state_[order_[head_]].tries == 0) return true;
        return state_[worker.unit].held.size() < kHeldBytes;
    }

    void Hand(std::size_t w) {
        Worker& worker = workers_[w];
        std::size_t unit = 0;
        if (Stopping() || !Next(w, unit)) {
            // Nothing more: the worker ends once it reads this.
            shutdown(worker.fd, SHUT_WR);
            worker.unit = kEnding;
            return;
        }
        const auto index = static_cast<uint32_t>(unit);
        worker.unit = unit;
        ++state_[unit].tries;
        if (send(worker.fd, &index, sizeof index, MSG_NOSIGNAL) != sizeof index) Gone(w);
    }

    void Wait() {
        polled_.clear();
        which_.clear();
        for (std::size_t w = 0; w < workers_.size(); ++w) {
            if (workers_[w].pid <= 0 || !Readable(workers_[w])) continue;
            polled_.push_back({workers_[w].fd, POLLIN, 0});
            which_.push_back(w);
        }
        if (poll(polled_.data(), polled_.size(), kPollMs) <= 0) return;
        for (std::size_t i = 0; i < polled_.size(); ++i) {
            if (polled_[i].revents != 0) Read(which_[i]);
        }
    }

    // What a worker has sent, up to a bound, so that no worker waits long.
    void Read(std::size_t w) {
        for (int i = 0; i < kReadsAtOnce && workers_[w].pid > 0; ++i) {
            if (!ReadOne(w)) return;
        }
    }

    bool ReadOne(std::size_t w) {
        const ssize_t got = recv(workers_[w].fd, &message_, sizeof message_, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return false;
        if (got < static_cast<ssize_t>(sizeof message_.header)) {
            Gone(w);
            return false;
        }
        Took(w, static_cast<std::size_t>(got));
        return true;
    }

    void Took(std::size_t w, std::size_t got) {
        const std::size_t unit = workers_[w].unit;
        const Header& header = message_.header;
        if (unit >= units_.size()) return;
        if (header.say == Say::Ended) {
            workers_[w].unit = kIdle;
            Ended(unit, static_cast<uint16_t>(header.verdict));
            return;
        }
        if (RecordSize(header.form) == 0 || header.pathLength > KORM_PATH_SIZE ||
            got != sizeof header + header.pathLength + TailSize(header.form)) {
            return;
        }
        Expand(header.form, header.pathLength, message_.record, message_.record);
        Told(unit, header.form, message_.record, header.pathLength);
    }

    void Told(std::size_t unit, uint32_t form, const uint8_t* record, std::size_t pathLength) {
        UnitState& state = state_[unit];
        const uint64_t key = KeyOf(form, record, pathLength);
        const auto before = state.told.begin() + static_cast<std::ptrdiff_t>(state.toldBefore);
        if (std::binary_search(state.told.begin(), before, key)) return;
        state.told.push_back(key);
        if (form == KORM_PROGRESS_SCAN) {
            state.seen = KORM_FoldScanResult(state.seen, reinterpret_cast<const KORM_ScanProgress*>(record)->result);
        } else if (form == KORM_PROGRESS_SETUP) {
            const char* const path = reinterpret_cast<const char*>(record);
            state.folder.assign(path, FolderLength({path, pathLength}));
        } else if (form == KORM_PROGRESS_CHECKSUMS_UNWRITTEN) {
            state.folder.clear();
        }
        Tell(unit, form, record, pathLength);
    }

    // A record of unit to the report now, if it is the first to be told, or
    // once the units before it are.
    void Tell(std::size_t unit, uint32_t form, const uint8_t* record, std::size_t pathLength) {
        UnitState& state = state_[unit];
        if (rank_[unit] == head_) {
            jobs_.progress(form, record, jobs_.progressContext);
            return;
        }
        const uint32_t header[2] = {form, static_cast<uint32_t>(pathLength)};
        state.held.append(reinterpret_cast<const char*>(header), sizeof header);
        state.held.append(reinterpret_cast<const char*>(record), pathLength);
        state.held.append(reinterpret_cast<const char*>(record) + KORM_PATH_SIZE, TailSize(form));
    }

    // What a unit holds is told, in the order it came.
    void Flush(UnitState& state) {
        for (std::size_t at = 0; at < state.held.size();) {
            uint32_t header[2];
            std::memcpy(header, state.held.data() + at, sizeof header);
            const auto* const compact = reinterpret_cast<const uint8_t*>(state.held.data() + at + sizeof header);
            Expand(header[0], header[1], compact, message_.record);
            jobs_.progress(header[0], message_.record, jobs_.progressContext);
            at += sizeof header + header[1] + TailSize(header[0]);
        }
        std::string().swap(state.held);
    }

    void Release(std::size_t unit) {
        UnitState& state = state_[unit];
        Flush(state);
        if (state.tries != 0 && jobs_.batchEnded != nullptr) jobs_.batchEnded(jobs_.progressContext);
    }

    void Ended(std::size_t unit, uint16_t batch) {
        UnitState& state = state_[unit];
        state.ended = true;
        std::vector<uint64_t>().swap(state.told);
        state.toldBefore = 0;
        verdict_ = jobs_.setup ? KORM_FoldSetupVerdict(verdict_, batch) : KORM_FoldScanVerdict(verdict_, batch);
        // The units in walk order that have ended are told; the next one's
        // messages so far too, and the rest of them as they come.
        while (head_ < order_.size() && state_[order_[head_]].ended) Release(order_[head_++]);
        if (head_ < order_.size()) Flush(state_[order_[head_]]);
    }

    // A worker's socket has closed: it has ended, by design or not.
    void Gone(std::size_t w) {
        Worker& worker = workers_[w];
        close(worker.fd);
        worker.fd = -1;
        int status = 0;
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
        worker.pid = -1;
        // Whatever the worker left in its folders goes with it.
        for (const std::string& folder : {worker.temp, worker.spill}) {
            std::error_code ignored;
            if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
        }
        const std::size_t unit = worker.unit;
        worker.unit = kIdle;
        // One that ends with no unit is not replaced: a worker that cannot
        // start would be forked again and again.
        if (unit >= units_.size()) return;
        UnitState& state = state_[unit];
        const std::string why = "worker " + HowItEnded(status);
        std::sort(state.told.begin(), state.told.end());
        state.toldBefore = state.told.size();
        // Another worker takes its place while there is work.
        if (!Stopping()) Start(w);
        if (state.tries >= kTries || Stopping()) {
            GiveUp(unit, state.tries >= kTries ? why + ", and one before it" : why);
        } else if (!Taker()) {
            GiveUp(unit, why + ", and no worker is left");
        } else {
            jobs_.unitLost(units_[unit], why, true, jobs_.progressContext);
            again_.push_front(unit);
        }
        // Units that wait to run again wait for no worker that will not come.
        while (!again_.empty() && !Taker()) {
            const std::size_t waiting = again_.front();
            again_.pop_front();
            GiveUp(waiting, "no worker is left to scan it again");
        }
    }

    // Whether a worker runs that may take another unit.
    bool Taker() const {
        return std::any_of(workers_.begin(), workers_.end(),
                           [](const Worker& worker) { return worker.pid > 0 && worker.unit != kEnding; });
    }

    // What the unit told stands; the rest of it was not scanned. A setup's
    // last folder may have no checksum file, so none of it was set up.
    void GiveUp(std::size_t unit, const std::string& why) {
        jobs_.unitLost(units_[unit], why, false, jobs_.progressContext);
        if (!state_[unit].folder.empty()) Unwritten(unit);
        const uint16_t lost = jobs_.setup ? uint16_t{KORMX_SETUP_FAILED} : uint16_t{KORM_VERDICT_NOT_SCANNED};
        Ended(unit, jobs_.setup ? lost : KORM_FoldScanVerdict(state_[unit].seen, lost));
    }

    // The unwritten checksum file of the folder that unit told last, as the
    // setup tells one whose write failed.
    void Unwritten(std::size_t unit) {
        UnitState& state = state_[unit];
        KORM_SetupProgress unwritten = {};
        const std::string joined = state.folder + jobs_.checksumName;
        const std::string& path = joined.size() < KORM_PATH_SIZE ? joined : state.folder;
        CopyText(unwritten.file.path, path);
        unwritten.result = KORMX_SETUP_FAILED;
        const uint32_t closed = KORMX_CHECKSUMS_WRITE_FAILED | uint32_t{KORMX_WRITE_ERROR} << 16;
        std::memcpy(&unwritten.report, &closed, sizeof closed);
        state.folder.clear();
        Tell(unit, KORM_PROGRESS_CHECKSUMS_UNWRITTEN, reinterpret_cast<const uint8_t*>(&unwritten), path.size());
    }

    const std::vector<Unit>& units_;
    const Jobs& jobs_;
    const WorkerFolders& folders_;
    std::vector<UnitState> state_;
    std::vector<std::size_t> order_;  // the units in walk order
    std::vector<std::size_t> rank_;   // each unit's place in order_
    std::size_t head_ = 0;            // the first unit in walk order not yet told whole
    std::vector<bool> taken_;         // handed to a worker once
    std::size_t first_ = 0;           // in order_: none before it is still to hand out
    std::deque<std::size_t> again_;
    std::vector<Worker> workers_;
    std::vector<pollfd> polled_;     // Wait's, kept from pass to pass
    std::vector<std::size_t> which_;  // the worker of each of polled_
    Message message_;                 // the one a worker sent last, or one held, made whole
    bool stopSent_ = false;
    uint16_t verdict_ = KORMX_SCAN_CLEAN;
};

}  // namespace

bool WorkersBuilt() { return true; }

uint16_t RunUnitsInWorkers(const std::vector<Unit>& units, const Jobs& jobs, const WorkerFolders& folders) {
    return Pool(units, jobs, folders).Run();
}

}  // namespace kormscan
