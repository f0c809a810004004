#include "components/veneer/picture.h"

#include <cstring>
#include <vector>

#include "platform/text/text_helpers.h"
#include "platform/gui/skin_hook.h"
#include "platform/process/paths.h"

namespace veneer {
namespace {

constexpr std::wstring_view ResourcePrefix = L"res://";

std::optional<unsigned long long> ParseNumber(std::wstring_view text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    unsigned long long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        const unsigned long long next = value * 10 + static_cast<unsigned>(c - L'0');
        // A sum that wrapped no longer divides back to the old value: 18446744073709551620 wraps
        // to 4, and 4 / 10 is 0. The length limit alone is not enough, since some twenty-digit
        // numbers exceed 64 bits.
        if (next / 10 != value) return std::nullopt;  // overflow
        value = next;
    }
    return value;
}

struct PngReader {
    const unsigned char* data;
    size_t size;
    size_t offset = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    // The offset never exceeds the size, so the subtraction cannot wrap. Cairo expects the full
    // length or an error, so a shorter rest is not copied.
    if (length > reader->size - reader->offset) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

SurfacePtr Checked(cairo_surface_t* surface) {
    // Cairo reports a failure through an error surface rather than null. Taking ownership before
    // the test releases that surface on the early return.
    SurfacePtr owned(surface);
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    return owned;
}

}  // namespace

SurfacePtr ShareSurface(cairo_surface_t* surface) {
    return SurfacePtr(surface ? cairo_surface_reference(surface) : nullptr);
}

std::optional<ResourceAddress> ParseResourceAddress(std::wstring_view address) {
    if (address.substr(0, ResourcePrefix.size()) != ResourcePrefix) return std::nullopt;
    address.remove_prefix(ResourcePrefix.size());
    const size_t first = address.find(L'/');
    const size_t second = first == std::wstring_view::npos ? first : address.find(L'/', first + 1);
    if (second == std::wstring_view::npos) return std::nullopt;
    const auto module = ParseNumber(address.substr(0, first));
    const std::wstring_view type = address.substr(first + 1, second - first - 1);
    const auto id = ParseNumber(address.substr(second + 1));
    if (!module || type.empty() || !id || *id > 0xFFFF) return std::nullopt;
    return ResourceAddress{static_cast<std::uintptr_t>(*module), std::wstring(type), static_cast<int>(*id)};
}

SurfacePtr DecodePng(const unsigned char* data, size_t size) {
    if (!data || size == 0) return nullptr;
    PngReader reader{data, size};
    return Checked(cairo_image_surface_create_from_png_stream(ReadPng, &reader));
}

SurfacePtr PictureStore::Load(std::wstring_view address) {
    if (address.empty()) return nullptr;
    for (const Entry& entry : cache_) {
        if (entry.address == address) return ShareSurface(entry.surface.get());
    }
    SurfacePtr surface = Read(address);
    if (!surface) return nullptr;
    // Only successes are stored, so a failed address is read again next time. The key is the
    // address as written, so two spellings of one file are decoded separately.
    cache_.push_back({std::wstring(address), ShareSurface(surface.get())});
    return surface;
}

SurfacePtr PictureStore::Read(std::wstring_view address) const {
    if (address.substr(0, ResourcePrefix.size()) == ResourcePrefix) {
        const auto resource = ParseResourceAddress(address);
        // The number in the address is trusted only when it is the module we were given.
        if (!resource || !module_ || resource->module != reinterpret_cast<std::uintptr_t>(module_)) return nullptr;
        const auto bytes = module_->FindResource(resource->type, resource->id);
        return DecodePng(bytes.data(), bytes.size());
    }
    std::string path = platform::WideToUtf8(std::wstring(address));
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (path.front() != '/') {
        if (programFolder_.empty()) return nullptr;
        path = programFolder_ + "/" + path;
    }
    return Checked(cairo_image_surface_create_from_png(platform::CanonicalizePath(path).c_str()));
}

}  // namespace veneer
