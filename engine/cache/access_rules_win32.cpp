#include "engine/cache/access_rules_win32.h"

#include <sddl.h>

#include <string>

namespace korm::cache {
namespace {

struct TokenCloser {
    void operator()(void* token) const { CloseHandle(token); }
};

// What the process's token says of it: its user, or the owner it gives
// what it makes.
template <TOKEN_INFORMATION_CLASS kClass>
struct TokenSid {
    alignas(TOKEN_USER) BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    PSID sid = nullptr;

    TokenSid() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        const std::unique_ptr<void, TokenCloser> held(token);
        DWORD size = 0;
        if (!GetTokenInformation(token, kClass, bytes, sizeof bytes, &size)) return;
        if constexpr (kClass == TokenUser) sid = reinterpret_cast<TOKEN_USER*>(bytes)->User.Sid;
        else sid = reinterpret_cast<TOKEN_OWNER*>(bytes)->Owner;
    }
    TokenSid(const TokenSid&) = delete;
    TokenSid& operator=(const TokenSid&) = delete;
};

// Rights with which another could change what the folder or the file holds,
// or who may. FILE_WRITE_ATTRIBUTES is one: it is enough to give an empty
// folder a reparse point, a junction the paths built in it would follow.
// FILE_WRITE_EA is not: extended attributes change no byte, name or link.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES |
                                     DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Who may own and write the cache: the user the process runs as and the
// owner its token gives what it makes (in an elevated process, the
// Administrators group); the system and the Administrators may write it too.
class Trusted {
public:
    bool Owns(PSID owner) const {
        return (user_.sid != nullptr && EqualSid(owner, user_.sid)) ||
               (maker_.sid != nullptr && EqualSid(owner, maker_.sid));
    }
    bool MayWrite(PSID sid) const {
        return Owns(sid) || IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
    }

private:
    const TokenSid<TokenUser> user_;
    const TokenSid<TokenOwner> maker_;
};

// Whether any rule lets anyone else write. A deny takes rights away and is
// passed over: an allow it masks for one SID still holds for the others.
// Any other kind with a write right (an object or compound allow, whose SID
// lies elsewhere, or a kind not known here) refuses whatever it names.
bool OthersMayWrite(ACL& rules, const Trusted& trusted) {
    for (DWORD at = 0; at < rules.AceCount; ++at) {
        void* rule = nullptr;
        if (!GetAce(&rules, at, &rule)) return true;
        const ACE_HEADER& header = *static_cast<const ACE_HEADER*>(rule);
        auto& allow = *static_cast<ACCESS_ALLOWED_ACE*>(rule);  // every kind keeps its mask where this one does
        // A rule only for what is made inside is not this object's.
        if ((header.AceFlags & INHERIT_ONLY_ACE) != 0 || (allow.Mask & kWriteRights) == 0) continue;
        switch (header.AceType) {
            case ACCESS_DENIED_ACE_TYPE:
            case ACCESS_DENIED_OBJECT_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE: continue;
            case ACCESS_ALLOWED_ACE_TYPE:
            case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
                if (IsValidSid(&allow.SidStart) && trusted.MayWrite(&allow.SidStart)) continue;
                return true;
            default: return true;
        }
    }
    return false;
}

}  // namespace

Guard GuardOf(PSID owner, PACL rules) {
    const Trusted trusted;
    if (owner == nullptr || !IsValidSid(owner) || !trusted.Owns(owner)) return Guard::Foreign;
    return rules == nullptr || OthersMayWrite(*rules, trusted) ? Guard::Open : Guard::Ours;
}

LocalMemory UserOnly(const char* inheritance) {
    const TokenSid<TokenUser> user;
    char* text = nullptr;
    if (user.sid == nullptr || !ConvertSidToStringSidA(user.sid, &text)) return nullptr;
    const LocalMemory heldText(text);
    const std::string rules =
        std::string("D:P(A;") + inheritance + ";FA;;;" + text + ")(A;" + inheritance + ";FA;;;SY)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(rules.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return nullptr;
    }
    return LocalMemory(descriptor);
}

}  // namespace korm::cache
