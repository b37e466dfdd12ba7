// The host thunk layer: the Universal Thunk's contract over the dynamic
// loader.
#include <vector>

#include "fake_engine/fake_engine_api.h"
#include "kormw32_engine.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace korm::test {
namespace {

using platform::EngineThunk;
using platform::OrdinalName;

constexpr char kEngine[] = "KORMW32X.DLL";

// A thunk value that no registration stores.
EngineThunk Untouched() {
    // Only compared, never called: a registration that fails must leave the caller's variable at
    // this value.
    return reinterpret_cast<EngineThunk>(reinterpret_cast<void*>(uintptr_t{0x5A5A5A5A}));
}

// Each address in modules_ stands for one module. TearDown lets all 64 go, registered or not, and
// relies on an unknown module being ignored, which UnregisteringAnUnknownModuleChangesNothing
// checks; so no test has to undo its own registrations.
class Thunk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine_.Loaded());
        engine_.Reset();
    }
    void TearDown() override {
        for (char& module : modules_) {
            platform::UTUnRegister(&module);
        }
        engine_.Reset();
    }

    uint32_t Register(void* module, const char* name, EngineThunk& thunk,
                      const char* init = OrdinalName(2), const char* dispatch = OrdinalName(3)) {
        return platform::UTRegister(module, name, init, dispatch, &thunk, nullptr, nullptr);
    }

    FakeEngineApi engine_;
    char modules_[64] = {};
};

TEST_F(Thunk, StoredProcedureDispatchesOnTheCallersThread) {
    EngineThunk thunk = nullptr;
    ASSERT_EQ(Register(&modules_[0], kEngine, thunk), 1u);
    EXPECT_EQ(engine_.InitCount(), 1u);
    engine_.SetResult(KORM_REQ_DRIVE_TYPE, 0xCAFEF00D);
    uint32_t drive = 0x01020304;
    EXPECT_EQ(thunk(&drive, KORM_REQ_DRIVE_TYPE, nullptr), 0xCAFEF00Du);
    ASSERT_EQ(engine_.CallCount(), 1u);
    // The engine must see the caller's own pointer, without a copy or translation on the way.
    EXPECT_EQ(engine_.Call(0)->block, &drive);
    EXPECT_EQ(engine_.Call(0)->code, uint32_t{KORM_REQ_DRIVE_TYPE});
}

TEST_F(Thunk, SecondRegistrationOfAModuleFails) {
    EngineThunk first = nullptr;
    ASSERT_EQ(Register(&modules_[0], kEngine, first), 1u);
    EngineThunk second = Untouched();
    EXPECT_EQ(Register(&modules_[0], kEngine, second), 0u);
    // The failed call must neither store a thunk nor run the initialisation again, and first must
    // still dispatch.
    EXPECT_EQ(second, Untouched());
    EXPECT_EQ(engine_.InitCount(), 1u);
    EXPECT_EQ(first(nullptr, KORM_REQ_CLOSE, nullptr), 0u);
    EXPECT_EQ(engine_.CallCount(), 1u);
}

// Missing module, a module without the routines, a routine missing by name
// or by ordinal: nothing registered, the initialisation never called.
TEST_F(Thunk, LoadFailsWithoutTheEngineOrItsRoutines) {
    struct Case {
        const char* what;
        const char* module;
        const char* init;
        const char* dispatch;
    };
    const Case cases[] = {
        {"missing module", "KORMW32-NO-SUCH-ENGINE.DLL", OrdinalName(2), OrdinalName(3)},
        {"no module name", "", OrdinalName(2), OrdinalName(3)},
        {"module without the routines", "libc.so.6", OrdinalName(2), OrdinalName(3)},
        {"dispatch missing by name", kEngine, "KormEngineInit", "KormEngineNoSuchRoutine"},
        {"ordinal without a symbol", kEngine, OrdinalName(2), OrdinalName(7)},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        EngineThunk thunk = Untouched();
        // All cases use the same module address, and InitCount is not reset between them. A
        // registration left behind by one case would make the final Register return 0, as a module
        // registers only once.
        EXPECT_EQ(Register(&modules_[1], item.module, thunk, item.init, item.dispatch), 0u);
        EXPECT_EQ(thunk, Untouched());
        EXPECT_EQ(engine_.InitCount(), 0u);
    }
    // None of them kept the module's registration.
    EngineThunk thunk = nullptr;
    EXPECT_EQ(Register(&modules_[1], kEngine, thunk), 1u);
}

TEST_F(Thunk, RefusingInitialisationFailsTheRegistration) {
    engine_.RefuseInit(1);
    EngineThunk thunk = Untouched();
    EXPECT_EQ(Register(&modules_[0], kEngine, thunk), 0u);
    EXPECT_EQ(thunk, Untouched());
    // The count of 1 shows that the routine was found and called, so the 0 comes from its refusal
    // and not from a failed load.
    EXPECT_EQ(engine_.InitCount(), 1u);
}

// Each module has its own registration; letting one go leaves the others.
TEST_F(Thunk, ModulesRegisterSeparately) {
    std::vector<EngineThunk> thunks;
    size_t registered = 0;
    for (char& module : modules_) {
        EngineThunk thunk = nullptr;
        // The loop goes on until the table is full; the first refusal ends it, and registered is
        // then the index of the refused module.
        if (Register(&module, kEngine, thunk) == 0) {
            break;
        }
        thunks.push_back(thunk);
        ++registered;
    }
    // Both bounds guard what follows: thunks[1] needs two registrations, and modules_[registered]
    // is inside the array only below 64.
    ASSERT_GE(registered, 2u);
    ASSERT_LT(registered, sizeof modules_) << "the table of registrations never fills";
    for (size_t index = 1; index < thunks.size(); ++index) {
        EXPECT_NE(thunks[index], thunks[0]);
    }

    platform::UTUnRegister(&modules_[0]);
    // Clears the recorded calls so that the count below covers the one through thunks[1] alone.
    engine_.Reset();
    EXPECT_EQ(thunks[1](nullptr, KORM_REQ_USE_EMU_SEG, nullptr), 0u);
    EXPECT_EQ(engine_.CallCount(), 1u);
    // The freed place serves the next module.
    EngineThunk thunk = nullptr;
    // This is the module refused when the table was full. Getting the same thunk as thunks[0]
    // shows that it took the place of modules_[0].
    EXPECT_EQ(Register(&modules_[registered], kEngine, thunk), 1u);
    EXPECT_EQ(thunk, thunks[0]);
}

TEST_F(Thunk, UnregisteringAnUnknownModuleChangesNothing) {
    EngineThunk thunk = nullptr;
    ASSERT_EQ(Register(&modules_[0], kEngine, thunk), 1u);
    platform::UTUnRegister(&modules_[5]);
    thunk(nullptr, KORM_REQ_CLOSE, nullptr);
    EXPECT_EQ(engine_.CallCount(), 1u);
}

}  // namespace
}  // namespace korm::test
