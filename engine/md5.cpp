/*
 * Wraps libcrypto's digest sequence of init, update and final for a byte range, and spells the 16
 * resulting bytes as hexadecimal for text.
 */
#include "engine/md5.h"

#include <openssl/evp.h>

#include <memory>

namespace engine {

bool ComputeMd5(const void* data, size_t size, Md5Digest* digest) {
    // A null pointer passes when size is 0, so empty input still gets its digest.
    if (!digest || (!data && size)) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                 EVP_MD_CTX_free);
    unsigned length = 0;
    return ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1 &&
           EVP_DigestUpdate(ctx.get(), data, size) == 1 &&
           EVP_DigestFinal_ex(ctx.get(), digest->data(), &length) == 1 && length == 16;
}

std::string Md5Hex(const std::string& text) {
    Md5Digest digest{};
    if (!ComputeMd5(text.data(), text.size(), &digest)) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    // High half first: the byte 0x0F gives "0f", so leading zeros stay.
    for (const uint8_t b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    return out;
}

}  // namespace engine
