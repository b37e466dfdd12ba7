#include "engine/backends/clamd/daemons.h"

#include <cstdlib>
#include <cstring>

namespace korm::clamd {
namespace {

// How long a daemon that failed is left alone while others serve.
constexpr std::chrono::seconds kSetAside{5};

}  // namespace

void Lease::Release(bool keep) {
    if (session != nullptr && owner_ != nullptr) owner_->Give(std::move(session), keep);
    session.reset();
}

Daemons::Daemons(const engine::Settings& settings, AbortProbe abort)
    : maxSessions_(settings.clamdSessions), timeout_(static_cast<uint32_t>(settings.clamdTimeout)), abort_(abort) {
    for (const std::string& address : engine::ClamdAddresses(settings.clamd)) {
        Daemon daemon;
        daemon.address = address;
        daemon.local = engine::IsSocketPath(address.c_str());
        daemons_.push_back(std::move(daemon));
    }
}

// Idle sessions end politely; the daemon needs no answer.
Daemons::~Daemons() {
    for (const std::unique_ptr<Session>& session : idle_) session->socket.SendAll("zEND", 5);
}

void Daemons::LeaveIdleToParent() {
    const std::lock_guard<std::mutex> hold(lock_);
    sessions_ -= idle_.size();
    idle_.clear();
}

bool Daemons::Start() {
    bool described = false;
    for (std::size_t daemon = 0; daemon < daemons_.size(); ++daemon) {
        auto session = std::make_unique<Session>();
        ReplyText reply;
        if (Open(*session, daemons_[daemon].address.c_str()) != Wait::Done ||
            (!described && Command(*session, "zVERSION", reply) != Wait::Done)) {
            SetAside(daemon);
            continue;
        }
        if (!described) {
            described = true;
            ReadVersion(reply);
        }
        session->daemon = daemon;
        session->local = daemons_[daemon].local;
        idle_.push_back(std::move(session));
        ++sessions_;
    }
    // None answers: the open fails, and there is no one to tell of losses.
    if (!described) notices_.clear();
    return described;
}

// "ClamAV 1.4.6/27500/Thu Dec 31 ...": the version and the database's.
void Daemons::ReadVersion(const char* reply) {
    static const char kName[] = "ClamAV ";
    if (std::strncmp(reply, kName, sizeof kName - 1) != 0) return;
    const char* const version = reply + sizeof kName - 1;
    const std::size_t length = std::strcspn(version, "/");
    std::memcpy(version_, version, length < sizeof version_ ? length : sizeof version_ - 1);
    if (version[length] == '/') databaseVersion_ = static_cast<uint32_t>(std::strtoul(version + length + 1, nullptr, 10));
}

void Daemons::Describe(char* version, std::size_t size, uint32_t& databaseVersion) {
    const std::lock_guard<std::mutex> hold(lock_);
    std::memset(version, 0, size);
    std::memcpy(version, version_, std::strlen(version_) < size ? std::strlen(version_) : size - 1);
    databaseVersion = databaseVersion_;
}

Wait Daemons::Open(Session& session, const char* address) {
    session.replies = 0;
    session.kept = false;
    ReplyText reply;
    Wait wait = session.socket.Connect(address, timeout_, abort_);
    if (wait == Wait::Done) wait = session.socket.SendAll("zIDSESSION", 11);
    if (wait == Wait::Done) wait = Command(session, "zPING", reply);
    if (wait == Wait::Done && std::strcmp(reply, "PONG") != 0) wait = Wait::Failed;
    if (wait != Wait::Done) session.socket.Close();
    return wait;
}

// A daemon due to be tried again first (one thread at a time tries it),
// then the least busy of those that serve; one set aside only when no
// other is left for the content.
int Daemons::Choose(const Tried& tried, Clock::time_point now) const {
    int best = -1;
    int bestRank = 0;
    unsigned bestBusy = 0;
    for (std::size_t index = 0; index < daemons_.size(); ++index) {
        const Daemon& daemon = daemons_[index];
        if (tried.failed[index] || daemon.retrying) continue;
        const int rank = !daemon.away ? 1 : now >= daemon.retryAt ? 0 : 2;
        if (best < 0 || rank < bestRank || (rank == bestRank && daemon.busy < bestBusy)) {
            best = static_cast<int>(index);
            bestRank = rank;
            bestBusy = daemon.busy;
        }
    }
    return best;
}

// An idle session of the daemon (any daemon the content may use, when
// daemon is -1); those of an older generation are closed on the way.
std::unique_ptr<Session> Daemons::TakeIdle(int daemon, const Tried& tried) {
    for (std::size_t at = idle_.size(); at-- > 0;) {
        Session& session = *idle_[at];
        const Daemon& owner = daemons_[session.daemon];
        if (session.generation != owner.generation || owner.away) {
            idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(at));
            --sessions_;
            continue;
        }
        if (daemon >= 0 ? session.daemon != static_cast<std::size_t>(daemon) : tried.failed[session.daemon]) continue;
        std::unique_ptr<Session> taken = std::move(idle_[at]);
        idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(at));
        return taken;
    }
    return nullptr;
}

// Every session is in use or idle where this content does not go (a
// daemon that failed it, or one it must reach on a new session): the oldest
// idle one gives way, or the content would wait for a place that never
// comes.
bool Daemons::DropIdle() {
    if (idle_.empty()) return false;
    idle_.erase(idle_.begin());
    --sessions_;
    return true;
}

Lease Daemons::Acquire(Tried& tried) {
    Lock lock(lock_);
    for (;;) {
        const int daemon = tried.renew >= 0 ? tried.renew : Choose(tried, Clock::now());
        if (daemon < 0) return {};
        std::unique_ptr<Session> session;
        if (!daemons_[daemon].away && !tried.renewed[daemon]) session = TakeIdle(daemon, tried);
        if (session == nullptr && sessions_ < maxSessions_) {
            tried.renew = -1;
            Lease made = Connect(static_cast<std::size_t>(daemon), lock, tried);
            if (made || made.wait == Wait::Interrupted) return made;
            continue;
        }
        // Every session in use: one idle on another daemon serves, or the
        // next to come back does.
        if (session == nullptr && !tried.renewed[daemon]) session = TakeIdle(-1, tried);
        if (session != nullptr) {
            ++daemons_[session->daemon].busy;
            session->kept = true;
            return Lease(this, std::move(session));
        }
        if (DropIdle()) continue;
        if (abort_ != nullptr && abort_()) {
            Lease stopped;
            stopped.wait = Wait::Interrupted;
            return stopped;
        }
        freed_.wait_for(lock, kAbortSlice);
    }
}

// A new session on the daemon, made outside the lock. One that fails sets
// the daemon aside for this content (and for a while, told once).
Lease Daemons::Connect(std::size_t daemon, Lock& lock, Tried& tried) {
    Daemon& target = daemons_[daemon];
    const bool returning = target.away;
    target.retrying = returning;
    ++target.busy;
    ++sessions_;
    const unsigned generation = target.generation;
    lock.unlock();
    auto session = std::make_unique<Session>();
    const Wait wait = Open(*session, target.address.c_str());
    lock.lock();
    target.retrying = false;
    if (wait == Wait::Done) {
        session->daemon = daemon;
        session->generation = generation;
        session->local = target.local;
        if (returning && target.away) {
            target.away = false;
            notices_.push_back({KORMX_DAEMON_FOUND, daemon});
        }
        return Lease(this, std::move(session));
    }
    --target.busy;
    --sessions_;
    freed_.notify_one();
    Lease failed;
    failed.wait = wait;
    if (wait == Wait::Interrupted) return failed;
    tried.failed.set(daemon);
    if (returning) target.retryAt = Clock::now() + kSetAside;
    else SetAside(daemon);
    return failed;
}

void Daemons::Failed(Lease& lease, Wait wait, Tried& tried) {
    const std::size_t daemon = lease.session->daemon;
    const bool kept = lease.session->kept;
    lease.Release(false);
    const std::lock_guard<std::mutex> hold(lock_);
    if (wait == Wait::Failed && kept && !tried.renewed[daemon]) {
        // Its other sessions are as old: none is used again.
        ++daemons_[daemon].generation;
        tried.renewed.set(daemon);
        tried.renew = static_cast<int>(daemon);
        return;
    }
    tried.failed.set(daemon);
    SetAside(daemon);
}

// Called with the lock held (or before any batch). Told once, until the
// daemon is back.
void Daemons::SetAside(std::size_t daemon) {
    Daemon& target = daemons_[daemon];
    target.retryAt = Clock::now() + kSetAside;
    ++target.generation;
    if (target.away) return;
    target.away = true;
    notices_.push_back({KORMX_DAEMON_LOST, daemon});
}

void Daemons::Give(std::unique_ptr<Session> session, bool keep) {
    const std::lock_guard<std::mutex> hold(lock_);
    Daemon& owner = daemons_[session->daemon];
    --owner.busy;
    if (keep && session->generation == owner.generation && !owner.away) idle_.push_back(std::move(session));
    else --sessions_;
    freed_.notify_one();
}

void Daemons::TakeNotice(engine::Detection& detection) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (notices_.empty()) return;
    const Notice notice = notices_.front();
    notices_.pop_front();
    detection.daemonEvent = notice.event;
    const std::string& address = daemons_[notice.daemon].address;
    std::memset(detection.daemonAddress, 0, sizeof detection.daemonAddress);
    std::memcpy(detection.daemonAddress, address.data(),
                address.size() < sizeof detection.daemonAddress ? address.size() : sizeof detection.daemonAddress - 1);
}

}  // namespace korm::clamd
