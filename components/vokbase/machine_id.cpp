/*
 * Turns the system's machine id into a derived hexadecimal identifier. DeriveMachineId tries its
 * files in order and hands each text to DeriveMachineIdFrom, which validates and hashes it; an
 * empty result there moves the search on to the next file.
 */
#include "components/vokbase/machine_id.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>
#include <iterator>

#include "platform/process/paths.h"

namespace vokbase {
namespace {

// Fixed per application, so another program derives a different identifier.
constexpr char kApplicationText[] = "VokBase machine identifier v1";

// Uppercase digits are refused, so an id has just one accepted spelling.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string DeriveMachineIdFrom(const std::string& machineIdText) {
    std::string id = machineIdText;
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    if (id.size() != 32) return {};
    for (const char c : id) {
        if (!IsHexDigit(c)) return {};
    }
    // An all-zero id is what an unconfigured image carries: not a machine's identity.
    if (id.find_first_not_of('0') == std::string::npos) return {};

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The id is the key and the application text, without its terminating zero, is the message.
    // Changing either changes the identifier a machine gets.
    if (!HMAC(EVP_sha256(), id.data(), static_cast<int>(id.size()),
              reinterpret_cast<const unsigned char*>(kApplicationText), sizeof kApplicationText - 1,
              digest, &length) ||
        length != 32) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        // The high four bits come first: byte 0xA7 becomes "a7", and 32 bytes make 64 digits.
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0xF]);
    }
    return out;
}

std::string DeriveMachineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(platform::SystemPath(path), std::ios::binary);
        if (!in) continue;
        std::string text;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // 32 digits and a newline take 33 characters, so the cut at 64 keeps such a file whole.
        if (std::string id = DeriveMachineIdFrom(text.substr(0, 64)); !id.empty()) return id;
    }
    return {};
}

}  // namespace vokbase
