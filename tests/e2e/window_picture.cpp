// window_picture: what an X window shows, for the end-to-end tests.
//
//   window_picture WINDOW            prints a hash of the window's pixels
//   window_picture WINDOW FILE.png   writes the window's picture
//
// Reads the window with XGetImage only (no server grab, no window manager needed).
// Exit status 1 when the window cannot be read.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Prints the hash of the pixels, or writes them as a PNG file when a name is given.
bool Report(XImage* image, const char* file) {
    if (!file) {
        std::uint64_t hash = 1469598103934665603ull;
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                hash = (hash ^ XGetPixel(image, x, y)) * 1099511628211ull;
            }
        }
        std::printf("%016llx\n", static_cast<unsigned long long>(hash));
        return true;
    }
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image->width, image->height);
    unsigned char* data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    for (int y = 0; y < image->height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < image->width; ++x) row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    }
    cairo_surface_mark_dirty(picture);
    const bool written = cairo_surface_write_to_png(picture, file) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(picture);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: window_picture WINDOW [FILE.png]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    // Everything is released on every path: the sanitizer build counts a leak as a failure.
    const Window window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    XWindowAttributes attributes;
    bool done = false;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
        if (XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap)) {
            done = Report(image, argc == 3 ? argv[2] : nullptr);
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return done ? 0 : 1;
}
