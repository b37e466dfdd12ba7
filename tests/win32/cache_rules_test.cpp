// How the cache judges the owner and the rules (DACL) of its folder and its
// file, over descriptors the system builds from SDDL. Wine keeps on a file
// only what a Unix mode can say, so the rules it cannot keep are judged here;
// the cache's own tests set what it keeps on real files.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/cache/access_rules_win32.h"

namespace {

using korm::cache::Guard;

// The process's user, in SDDL.
std::string UserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    alignas(TOKEN_USER) BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    char* text = nullptr;
    std::string sid;
    if (GetTokenInformation(token, TokenUser, bytes, sizeof bytes, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(bytes)->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

// The descriptor's owner and rules judged; "%U" in the text is the user.
Guard Judge(std::string sddl) {
    const std::string user = UserSid();
    for (std::size_t at = sddl.find("%U"); at != std::string::npos; at = sddl.find("%U", at)) sddl.replace(at, 2, user);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        ADD_FAILURE() << "no descriptor: " << sddl;
        return Guard::Ours;
    }
    const korm::cache::LocalMemory held(descriptor);
    PSID owner = nullptr;
    PACL rules = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    EXPECT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
    EXPECT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &rules, &defaulted));
    return korm::cache::GuardOf(owner, present ? rules : nullptr);
}

TEST(CacheRules, TheUserTheSystemAndTheAdministratorsMayWriteNoOneElse) {
    const struct {
        const char* rules;
        Guard guard;
    } cases[] = {
        {"(A;;FA;;;%U)(A;;FA;;;SY)(A;;FA;;;BA)", Guard::Ours},
        {"", Guard::Ours},  // no one at all
        // Reading, running and the extended attributes change nothing that is trusted.
        {"(A;;FR;;;WD)(A;;FX;;;WD)(A;;0x10;;;WD)", Guard::Ours},
        // Rules only for what is made inside, and denies, grant this object nothing.
        {"(A;OICIIO;GA;;;WD)(A;OICIIO;FA;;;CO)(D;;FA;;;WD)", Guard::Ours},
        // Every right that writes, for anyone else.
        {"(A;;0x2;;;BU)", Guard::Open},    // write data, add a file
        {"(A;;0x4;;;BU)", Guard::Open},    // append, add a folder
        {"(A;;0x40;;;BU)", Guard::Open},   // delete an entry
        {"(A;;0x100;;;BU)", Guard::Open},  // attributes: a reparse point on an empty folder
        {"(A;;SD;;;BU)", Guard::Open},
        {"(A;;WD;;;BU)", Guard::Open},
        {"(A;;WO;;;BU)", Guard::Open},
        {"(A;;GW;;;BU)", Guard::Open},
        {"(A;;GA;;;BU)", Guard::Open},
        {"(A;;FA;;;%U)(A;;FA;;;S-1-5-21-1-2-3-1001)", Guard::Open},  // another user
        {"(A;CI;FA;;;WD)", Guard::Open},                              // inherited, and this object's too
        // A deny that masks an allow for one leaves it to the others.
        {"(D;;FA;;;AN)(A;;FA;;;WD)", Guard::Open},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Judge(std::string("O:%UD:") + c.rules), c.guard) << c.rules;
    }
    // No DACL, as a NULL one reads (Wine's SDDL makes NO_ACCESS_CONTROL an empty one): everyone may.
    EXPECT_EQ(Judge("O:%U"), Guard::Open);
}

TEST(CacheRules, AnotherOwnerIsForeignWhateverTheRules) {
    for (const char* sddl : {"O:BUD:(A;;FA;;;%U)", "O:S-1-5-21-1-2-3-1001D:", "D:(A;;FA;;;%U)"}) {
        EXPECT_EQ(Judge(sddl), Guard::Foreign) << sddl;
    }
}

}  // namespace
