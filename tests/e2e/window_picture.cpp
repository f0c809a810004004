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

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: window_picture WINDOW [FILE.png]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const Window window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return 1;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return 1;
    if (argc == 2) {
        std::uint64_t hash = 1469598103934665603ull;
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                hash = (hash ^ XGetPixel(image, x, y)) * 1099511628211ull;
            }
        }
        std::printf("%016llx\n", static_cast<unsigned long long>(hash));
        return 0;
    }
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image->width, image->height);
    unsigned char* data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    for (int y = 0; y < image->height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < image->width; ++x) row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    }
    cairo_surface_mark_dirty(picture);
    const bool written = cairo_surface_write_to_png(picture, argv[2]) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(picture);
    XDestroyImage(image);
    XCloseDisplay(display);
    return written ? 0 : 1;
}
