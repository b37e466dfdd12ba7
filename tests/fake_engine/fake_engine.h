// A fake engine module for the tests: it records what it receives and
// answers as a test tells it. The same source builds the host shared object
// and the Win32 DLL, both named KORMW32X.DLL; its controls are exported by
// name, so a test reaches them with dlsym or GetProcAddress (FakeEngineApi).
#pragma once

#include <cstdint>

#include "kormw32_engine.h"

extern "C" {

// One engine call as the engine saw it: the block's bytes copied at entry.
struct FakeCall {
    uint32_t code;
    const void* block;    // the address the engine was given
    uint32_t size;        // bytes copied: the block size of the code, 0 for no block
    uint8_t bytes[sizeof(KORM_ChecksumChangeBlock)];  // the block at entry (the largest block)
};

// The bytes copied for a code: its block size (in-place records: 64).
uint32_t KORM_API FakeEngine_BlockSize(uint32_t code);

// Forget every call and every setting (results, outputs, rules, hook, refusal).
void KORM_API FakeEngine_Reset(void);
// Make the next initialisation return 0.
void KORM_API FakeEngine_RefuseInit(uint32_t refuse);
uint32_t KORM_API FakeEngine_InitCount(void);

// The result for a code (default 0).
void KORM_API FakeEngine_SetResult(uint32_t code, uint32_t result);
// Bytes the engine writes into the block of a code at offset, on every call.
void KORM_API FakeEngine_SetOutput(uint32_t code, uint32_t offset, const void* bytes, uint32_t size);
// For codes 5, 6, 9, 10 and 11: the result when the block's path (the bare name for 5)
// ends with the given text; the latest matching rule wins over SetResult.
void KORM_API FakeEngine_SetNameResult(uint32_t code, const char* pathEnd, uint32_t result);

// Recording can be switched off for large walks; calls are still counted.
void KORM_API FakeEngine_SetRecording(uint32_t on);
uint32_t KORM_API FakeEngine_CallCount(void);
// The index-th recorded call, or null past the end.
const FakeCall* KORM_API FakeEngine_Call(uint32_t index);

// Called inside every dispatch after recording and before answering.
typedef void(KORM_API* FakeEngine_Hook)(uint32_t code, void* block, void* context);
void KORM_API FakeEngine_SetHook(FakeEngine_Hook hook, void* context);

}  // extern "C"
