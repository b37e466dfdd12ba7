/*
 * Computes the digest through CNG, keeping the provider handle, the hash handle and the hash's
 * working memory together in one heap State. The constructor hands that State to state_ only once
 * the hash exists, so a non-null state_ can take data. A failed Update sticks in failed_, and Hex
 * then gives an empty string.
 */
#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "client/sha256.h"

namespace kormscan {
namespace {

struct State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // CNG works inside this buffer until the hash is destroyed, so it must not be resized or freed
    // before that.
    std::vector<UCHAR> object;
};

bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

Sha256::Sha256() {
    auto* const state = new State;
    DWORD size = 0, got = 0;
    if (Succeeded(BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
        Succeeded(BCryptGetProperty(state->algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&size),
                                    sizeof size, &got, 0))) {
        state->object.resize(size);
        if (Succeeded(BCryptCreateHash(state->algorithm, &state->hash, state->object.data(), size, nullptr, 0, 0))) {
            state_ = state;
            return;
        }
    }
    if (state->algorithm != nullptr) BCryptCloseAlgorithmProvider(state->algorithm, 0);
    delete state;
}

Sha256::~Sha256() {
    auto* const state = static_cast<State*>(state_);
    if (state == nullptr) return;
    // The hash goes before its provider, and before delete frees the buffer it lives in.
    if (state->hash != nullptr) BCryptDestroyHash(state->hash);
    BCryptCloseAlgorithmProvider(state->algorithm, 0);
    delete state;
}

void Sha256::Update(const void* bytes, std::size_t size) {
    auto* const state = static_cast<State*>(state_);
    if (state == nullptr ||
        !Succeeded(BCryptHashData(state->hash, static_cast<PUCHAR>(const_cast<void*>(bytes)), static_cast<ULONG>(size), 0))) {
        failed_ = true;
    }
}

std::string Sha256::Hex() {
    auto* const state = static_cast<State*>(state_);
    // A SHA-256 digest is 32 bytes, which HexOf turns into 64 digits.
    UCHAR digest[32];
    if (failed_ || state == nullptr || !Succeeded(BCryptFinishHash(state->hash, digest, sizeof digest, 0))) {
        return std::string();
    }
    return HexOf(digest, sizeof digest);
}

}  // namespace kormscan
