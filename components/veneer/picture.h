// components/veneer/picture: the pictures the skin draws, by picture address.
//
//   "res://<module handle>/<type>/<id>"  a resource of the program's module; only the
//                                        module given to Initialise is accepted
//   any other text                       a PNG file: relative paths start in the
//                                        program's folder, '\' separates folders
// Pictures are decoded once and shared; a picture that cannot be read is null.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/types.h"

namespace veneer {

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const {
        if (surface) cairo_surface_destroy(surface);
    }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

// A new reference to the surface.
SurfacePtr ShareSurface(cairo_surface_t* surface);

struct ResourceAddress {
    std::uintptr_t module = 0;
    std::wstring type;
    int id = 0;
};
// The parts of a "res://" address, nothing for another text or a malformed one.
std::optional<ResourceAddress> ParseResourceAddress(std::wstring_view address);

// Decodes PNG bytes; null when they are not a PNG.
SurfacePtr DecodePng(const unsigned char* data, size_t size);

class PictureStore {
public:
    // The module whose resources "res://" addresses may name, and the folder for
    // relative file names.
    void SetModule(platform::gui::HINSTANCE module) { module_ = module; }
    void SetProgramFolder(std::string folder) { programFolder_ = std::move(folder); }

    // A new reference to the picture, null when it cannot be had.
    SurfacePtr Load(std::wstring_view address);

private:
    SurfacePtr Read(std::wstring_view address) const;

    platform::gui::HINSTANCE module_ = nullptr;
    std::string programFolder_;
    struct Entry {
        std::wstring address;
        SurfacePtr surface;
    };
    std::vector<Entry> cache_;
};

}  // namespace veneer
