/*
 * Starts a detached thread for the given work and turns a failed start into false.
 */
#include "ui/helper_thread.h"

#include <exception>
#include <thread>

namespace ui {

bool StartHelperThread(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace ui
