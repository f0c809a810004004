// platform/process/module: run-time loading of shared libraries (the maker's components and the
// skin engine). A Module owns one dlopen handle; the libraries the program keeps for the
// whole process are simply never unloaded.
#pragma once

#include <memory>
#include <string>

namespace platform {

class Module {
public:
    Module() = default;
    // Loads path (".dll" names map to ".so"); IsLoaded() tells whether it worked.
    explicit Module(const std::string& path);
    Module(Module&&) noexcept = default;
    Module& operator=(Module&&) noexcept = default;

    bool IsLoaded() const { return handle_ != nullptr; }
    // The address of an exported symbol, nullptr when absent.
    void* GetProcAddress(const char* name) const;
    template <typename Function>
    Function GetFunction(const char* name) const {
        return reinterpret_cast<Function>(GetProcAddress(name));
    }
    // The raw handle, for code that identifies a loaded module (resource lookups).
    void* NativeHandle() const { return handle_.get(); }
    // Unloads now; a no-op when nothing is loaded.
    void Free() { handle_.reset(); }
    // Keeps the library loaded until the process exits.
    void Leak() { (void)handle_.release(); }

private:
    struct Closer {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Closer> handle_;
};

// "x\y\Lib.dll" → "x/y/Lib.so"; other names keep their ending.
std::string MapLibraryName(const std::string& path);

}  // namespace platform
