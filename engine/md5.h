// engine/md5: the one MD5 routine (RFC 1321) of the program, shared by the location
// query's signature and the history file's check block. libcrypto's EVP digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

using Md5Digest = std::array<uint8_t, 16>;

// False only when the digest cannot be computed (libcrypto refused).
bool ComputeMd5(const void* data, size_t size, Md5Digest* digest);

// 32 lowercase hexadecimal digits of the digest of text's bytes; empty on failure.
std::string Md5Hex(const std::string& text);

}  // namespace engine
