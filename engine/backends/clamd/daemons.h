// The daemons of one open library and the pool of sessions over them.
// Sessions are made as batches ask for them, up to clamd_sessions, each on
// the least busy daemon; a daemon that fails is set aside and retried
// later, and each loss and return is told once, with the daemon's address,
// in the next file's report.
#pragma once

#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/backends/backend.h"
#include "engine/backends/settings.h"
#include "engine/backends/clamd/session.h"

namespace korm::clamd {

class Daemons;

// A session taken from the pool, given back when the lease ends. Empty when
// no daemon is left for the content, or (wait Interrupted) when the batch
// was stopped while it waited.
class Lease {
public:
    Lease() = default;
    Lease(Daemons* owner, std::unique_ptr<Session> session) : owner_(owner), session(std::move(session)) {}
    ~Lease() { Release(false); }
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    explicit operator bool() const { return session != nullptr; }
    // keep: the session answered and can serve the next request.
    void Release(bool keep);

private:
    Daemons* owner_ = nullptr;

public:
    std::unique_ptr<Session> session;
    Wait wait = Wait::Done;
};

class Daemons {
public:
    // What one content has been through: the daemons that failed it, and
    // the daemon whose kept session failed and gets one new session.
    struct Tried {
        std::bitset<engine::kMaxClamdDaemons> failed;
        std::bitset<engine::kMaxClamdDaemons> renewed;
        int renew = -1;
    };

    Daemons(const engine::Settings& settings, AbortProbe abort);
    ~Daemons();
    Daemons(const Daemons&) = delete;
    Daemons& operator=(const Daemons&) = delete;

    // A session on every daemon, and the version from the first: false
    // when none answers.
    bool Start();
    Lease Acquire(Tried& tried);
    // The lease's request failed or timed out. A kept session that failed
    // may only have outlived a restart: its daemon gets one new session;
    // anything else sets the daemon aside for this content and for a while.
    void Failed(Lease& lease, Wait wait, Tried& tried);
    // The oldest loss or return not yet told.
    void TakeNotice(engine::Detection& detection);
    void Describe(char* version, std::size_t size, uint32_t& databaseVersion);
    // In a forked child: the idle sessions are the parent's; their copies
    // here close without a word, and this process makes its own.
    void LeaveIdleToParent();

private:
    friend class Lease;

    struct Daemon {
        std::string address;
        bool local = false;
        bool away = false;
        bool retrying = false;  // a thread is trying to reach it again
        unsigned busy = 0;
        unsigned generation = 0;  // sessions of an older one are not used again
        Clock::time_point retryAt;
    };

    struct Notice {
        uint8_t event;
        std::size_t daemon;
    };

    using Lock = std::unique_lock<std::mutex>;

    int Choose(const Tried& tried, Clock::time_point now) const;
    std::unique_ptr<Session> TakeIdle(int daemon, const Tried& tried);
    bool DropIdle();
    Lease Connect(std::size_t daemon, Lock& lock, Tried& tried);
    Wait Open(Session& session, const char* address);
    void SetAside(std::size_t daemon);
    void ReadVersion(const char* reply);
    void Give(std::unique_ptr<Session> session, bool keep);

    std::mutex lock_;
    std::condition_variable freed_;
    std::vector<Daemon> daemons_;
    std::vector<std::unique_ptr<Session>> idle_;
    std::size_t sessions_ = 0;
    const std::size_t maxSessions_;
    const uint32_t timeout_;
    const AbortProbe abort_;
    std::deque<Notice> notices_;
    char version_[14] = {};
    uint32_t databaseVersion_ = 0;
};

}  // namespace korm::clamd
