/*
 * Loads a shared library through dlopen and looks up its symbols. The constructor runs the path
 * through MapLibraryName first; an empty path or a failed load leaves the handle empty, and
 * GetProcAddress then answers nullptr.
 */
#include "platform/process/module.h"

#include <dlfcn.h>

#include <cctype>

namespace platform {

std::string MapLibraryName(const std::string& path) {
    std::string out = path;
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    if (out.size() >= 4) {
        std::string tail = out.substr(out.size() - 4);
        for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == ".dll") out.replace(out.size() - 4, 4, ".so");
    }
    return out;
}

Module::Module(const std::string& path) {
    if (path.empty()) return;
    // RTLD_NOW resolves undefined functions here, so a missing one fails the load rather than a
    // later call.
    handle_.reset(dlopen(MapLibraryName(path).c_str(), RTLD_NOW | RTLD_LOCAL));
}

void* Module::GetProcAddress(const char* name) const {
    if (!handle_ || !name) return nullptr;
    return dlsym(handle_.get(), name);
}

void Module::Closer::operator()(void* handle) const {
    if (handle) dlclose(handle);
}

}  // namespace platform
