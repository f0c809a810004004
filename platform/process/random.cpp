/*
 * Fills a buffer from getrandom, going on after short deliveries and interrupting signals; another
 * error returns false, perhaps with the buffer partly filled.
 */
#include "platform/process/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace platform {

bool FillRandom(void* buffer, size_t size) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t got = getrandom(out, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace platform
