/*
 * Runs one OpenSSL digest context, held in state_ and left null when set-up fails; a failure at
 * any step makes Hex return an empty string.
 */
#include <openssl/evp.h>

#include "client/sha256.h"

namespace kormscan {

Sha256::Sha256() {
    EVP_MD_CTX* const context = EVP_MD_CTX_new();
    if (context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1) {
        state_ = context;
    } else {
        // Freeing null does nothing, so this covers a failed allocation as well as a failed init.
        EVP_MD_CTX_free(context);
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_)); }

void Sha256::Update(const void* bytes, std::size_t size) {
    if (state_ == nullptr || EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), bytes, size) != 1) failed_ = true;
}

std::string Sha256::Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Finalizing ends the context: no Update may follow.
    if (failed_ || state_ == nullptr || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_), digest, &length) != 1) {
        return std::string();
    }
    return HexOf(digest, length);
}

}  // namespace kormscan
