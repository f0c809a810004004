/*
 * Draws the windows of a dialog-based program from pictures, markup text and a small set of
 * colours instead of the toolkit's own look. Initialise has to succeed before windows can be
 * skinned, because it reads the description and keeps the host. SkinWindow then attaches a Dialog
 * to a dialog window and a Control to its children, and QueryWindowObject hands these out so that
 * pictures, shapes and animations can be set. The setters mostly store state and invalidate;
 * drawing happens later in PaintBackground and Paint. One process-wide Engine owns the objects in
 * maps keyed by window and holds a destroyed window's object back for a while.
 */
#include "components/veneer/veneer_engine.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cwctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/veneer/markup_text.h"
#include "components/veneer/package_reader.h"
#include "components/veneer/picture.h"
#include "components/veneer/text_renderer.h"
#include "components/veneer/xml_document.h"
#include "platform/text/text_helpers.h"
#include "platform/gui/dc.h"
#include "platform/gui/skin_hook.h"
#include "platform/process/paths.h"

namespace veneer {
namespace {

namespace gui = platform::gui;

using gui::HWND;
using gui::RECT;

// The looks the skin description may change.
struct SkinLook {
    // These defaults stand for each colour that ReadDescription does not find or cannot parse.
    Colour outline{38, 132, 60};
    Colour scrollTrack{240, 243, 241};
    Colour scrollThumb{168, 180, 172};
    Colour scrollThumbHot{128, 142, 133};
    Colour buttonFace{246, 248, 246};
    Colour buttonEdge{190, 198, 192};
};

// Colour channels run from 0 to 255 while Cairo wants 0 to 1, so a green of 132 becomes about
// 0.518.
void SetSource(cairo_t* cr, Colour c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, alpha);
}

// Compares without regard to case, so "BUTTON" matches L"Button". The sizes are compared first
// because std::equal walks the length of `a` and would read past the end of a shorter `b`.
bool SameName(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Draws the source rectangle of `picture` into `target`. An axis cut into 3 slices keeps
// its outer slices and stretches the middle one; an axis of 1 slice keeps its size.
void DrawSliced(cairo_t* cr, cairo_surface_t* picture, RECT source, RECT target, int columns, int rows) {
    // An empty source rectangle draws nothing; this also covers a picture narrower than its frame
    // count, whose frame width comes out as 0.
    const int sw = Width(source), sh = Height(source);
    if (sw <= 0 || sh <= 0) return;
    struct Span {
        int from, fromSize, to, toSize;
    };
    // Splits one axis into pairs of source and target spans. With three slices, a 30 pixel source
    // on a 100 pixel target gives an edge of min(8, 10, 50) = 8: source 0-8 goes to 0-8, 8-22 is
    // stretched to 8-92, and 22-30 goes to 92-100.
    auto cut = [](int from, int size, int to, int toSize, int slices) {
        std::vector<Span> spans;
        // Fewer than three slices means one span at the source's own size, so a count of 2 acts
        // like 1. With three slices and no room, the span keeps the non-positive target size and
        // the drawing loop skips it.
        if (slices < 3 || toSize <= 0) {
            spans.push_back({from, size, to, slices < 3 ? size : toSize});
            return spans;
        }
        // A third of the source leaves a middle slice to stretch, and half of the target keeps the
        // two edges from overlapping: a 10 pixel target gets edges of 5 and an empty middle. A
        // source under 3 pixels gets edges of 0, so its middle slice covers the whole target.
        const int edge = std::min({8, size / 3, toSize / 2});
        spans.push_back({from, edge, to, edge});
        spans.push_back({from + edge, size - 2 * edge, to + edge, toSize - 2 * edge});
        spans.push_back({from + size - edge, edge, to + toSize - edge, edge});
        return spans;
    };
    const auto xs = cut(source.left, sw, target.left, Width(target), columns);
    const auto ys = cut(source.top, sh, target.top, Height(target), rows);
    for (const Span& x : xs) {
        for (const Span& y : ys) {
            // Empty spans are normal results of the cutting, and a source size of 0 would divide
            // by zero in the scale below.
            if (x.fromSize <= 0 || y.fromSize <= 0 || x.toSize <= 0 || y.toSize <= 0) continue;
            cairo_save(cr);
            // The clip is set in target pixels, before the scaling, so that painting the whole
            // source surface marks this one cell only.
            cairo_rectangle(cr, x.to, y.to, x.toSize, y.toSize);
            cairo_clip(cr);
            cairo_translate(cr, x.to, y.to);
            cairo_scale(cr, static_cast<double>(x.toSize) / x.fromSize, static_cast<double>(y.toSize) / y.fromSize);
            // The offset is in source pixels because the scale is already in force; it brings the
            // cell's first source pixel to the cell's corner.
            cairo_set_source_surface(cr, picture, -x.from, -y.from);
            // Without padding, the bilinear filter would mix transparent pixels into the outer
            // border of an enlarged picture and the edge would look faded.
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
}

class Engine;
Engine& TheEngineObject();

// --- Images ----------------------------------------------------------------------------

class Image final : public ui::SkinImage {
public:
    bool GetSize(int* width, int* height) override {
        if (!picture_) return false;
        if (width) *width = cairo_image_surface_get_width(picture_.get());
        if (height) *height = cairo_image_surface_get_height(picture_.get());
        return true;
    }
    // Images are made with new in CreateImage and belong to the caller, who ends their life here;
    // the pointer is dead afterwards.
    void Release() override { delete this; }
    bool Load(const wchar_t* picture, int flags) override;
    bool Draw(gui::HDC dc, int sx, int sy, int width, int height, int x, int y, int) override {
        if (!picture_ || !dc || !dc->Cairo() || width <= 0 || height <= 0) return false;
        cairo_t* cr = dc->Cairo();
        cairo_save(cr);
        cairo_rectangle(cr, x, y, width, height);
        cairo_clip(cr);
        // Moves the whole picture so that its pixel (sx, sy) falls on (x, y): with sx 20 and x 5
        // the surface starts at -15 and pixel 20 lands at 5. The clip above cuts off the rest, and
        // nothing is scaled.
        cairo_set_source_surface(cr, picture_.get(), x - sx, y - sy);
        cairo_paint(cr);
        cairo_restore(cr);
        return true;
    }

private:
    SurfacePtr picture_;
};

// --- Controls -------------------------------------------------------------------------

class Control final : public ui::SkinControlObject,
                      public ui::SkinShapeControl,
                      public ui::SkinPropertySetter,
                      public ui::SkinAnimation,
                      public gui::ControlSkin {
public:
    explicit Control(HWND window) : window_(window) {}

    // The object has several base classes at different addresses, so each pointer is cast to the
    // exact interface before it is stored as void*. The caller must read it back as that same
    // interface. An unknown id yields null and false.
    bool QueryInterface(int id, void** object) override {
        if (!object) return false;
        switch (id) {
            case ui::ControlObjectId: *object = static_cast<ui::SkinControlObject*>(this); return true;
            case ui::ShapeControlId: *object = static_cast<ui::SkinShapeControl*>(this); return true;
            case ui::PropertySetterId: *object = static_cast<ui::SkinPropertySetter*>(this); return true;
            case ui::AnimationObjectId: *object = static_cast<ui::SkinAnimation*>(this); return true;
            default: *object = nullptr; return false;
        }
    }

    // Shapes.
    bool SetShapeStyle(int style) override {
        shapeStyle_ = style;
        Invalidate();
        return true;
    }
    bool SetShapePicture(const wchar_t* picture) override;
    // DrawSliced stretches an axis from a count of 3 upwards and leaves it at its picture size
    // below that. Counts under 1 are refused and change nothing.
    bool SetShapeFrames(int columns, int rows) override {
        if (columns < 1 || rows < 1) return false;
        columns_ = columns;
        rows_ = rows;
        Invalidate();
        return true;
    }

    bool SetProperty(int propertyId, int, std::intptr_t value, unsigned flags) override;
    bool SetAnimation(const wchar_t* picture, int frames, int intervalMs, int loop, int start) override;

    bool Paint(gui::HDC dc, const gui::ControlInfo& control) override;
    bool HitTest(const gui::ControlInfo& control, gui::POINT local, bool* hit) override;
    void WindowDestroyed(HWND window) override;

    // Drawn with the dialog's background, beneath its own painting.
    void PaintShape(cairo_t* cr, const RECT& where) const {
        // This flag is the one set through SetProperty; whether the window itself is visible has
        // been checked by Engine::Shapes before the call.
        if (!picture_ || !skinVisible_) return;
        const RECT source{0, 0, cairo_image_surface_get_width(picture_.get()),
                          cairo_image_surface_get_height(picture_.get())};
        DrawSliced(cr, picture_.get(), source, where, columns_, rows_);
    }
    bool IsShape() const { return isShape_; }
    void SetIsShape(bool shape) { isShape_ = shape; }
    void AdvanceAnimation();

private:
    void Invalidate() const;
    bool PaintButton(cairo_t* cr, const gui::ControlInfo& control) const;
    bool PaintStatic(cairo_t* cr, const gui::ControlInfo& control) const;
    bool PaintAnimation(cairo_t* cr, const gui::ControlInfo& control);
    bool PaintScrollBar(cairo_t* cr, const gui::ControlInfo& control) const;

    HWND window_;
    // Set from the window class when the control is skinned, and also by SetShapePicture. It
    // decides whether Engine::Shapes lists the control and whether a change repaints the parent.
    bool isShape_ = false;
    bool skinVisible_ = true;
    // Shapes, buttons and animations share this one picture, so the latest setter replaces what an
    // earlier one loaded, even when its own load fails.
    SurfacePtr picture_;
    // Kept at 1 or more, since PaintButton divides the picture width by it.
    unsigned pictureFrames_ = 1;
    unsigned pictureFit_ = ui::PictureFitStretch;
    int shapeStyle_ = 0;
    int columns_ = 1, rows_ = 1;
    // Animation.
    int frames_ = 0, interval_ = 0, frame_ = 0;
    // True while the host's timer runs for this control. PaintAnimation sets it and
    // AdvanceAnimation clears it, so that repeated paints do not start the timer again.
    bool loop_ = true, timerRunning_ = false;
};

// --- Dialogs ---------------------------------------------------------------------------

class Dialog final : public ui::SkinDialogObject,
                     public ui::SkinDialogBackground,
                     public ui::SkinDialogFrame,
                     public gui::WindowSkin {
public:
    explicit Dialog(HWND window) : window_(window) {}

    // Works like Control::QueryInterface: the cast picks the address of the wanted base, and the
    // result is to be read back as that interface.
    bool QueryInterface(int id, void** object) override {
        if (!object) return false;
        switch (id) {
            case ui::DialogWindowId: *object = static_cast<ui::SkinDialogObject*>(this); return true;
            case ui::DialogBackgroundId: *object = static_cast<ui::SkinDialogBackground*>(this); return true;
            case ui::DialogFrameId: *object = static_cast<ui::SkinDialogFrame*>(this); return true;
            default: *object = nullptr; return false;
        }
    }
    bool SetBackground(const wchar_t* picture, int mode, int left, int top, int right, int bottom) override;
    bool SetFrameFlags(int outline, int) override {
        outline_ = outline != 0;
        return true;
    }
    // Accepts just the option 0, and stores nothing.
    bool SetFrameOption(int option) override { return option == 0; }

    bool PaintBackground(HWND window, gui::HDC dc, const RECT& update) override;
    void WindowDestroyed(HWND window) override;

private:
    HWND window_;
    SurfacePtr background_;
    // The part of the picture to draw, in picture pixels. An empty rectangle leaves the dialog
    // plain white.
    RECT source_{};
    int mode_ = 0;
    bool outline_ = false;
};

// --- The engine ------------------------------------------------------------------------

class Engine final : public ui::SkinEngine, public ui::SkinEngine4, public ui::PackageReader {
public:
    // The product's files lie in the folder above the program's.
    Engine()
        : programFolder_(platform::ParentPath(platform::ProgramFileName())),
          productFolder_(platform::ParentPath(programFolder_)) {}

    int Initialise(gui::HINSTANCE module, const wchar_t* description, const wchar_t* folder) override;
    int SkinWindow(HWND window) override;
    int QueryWindowObject(HWND window, int interfaceId, void** object) override;
    int RegisterSkinClass(const wchar_t* base, const wchar_t* name) override;
    ui::SkinImage* CreateImage() override { return new Image(); }
    ui::PackageReader* GetPackageReader() override { return this; }
    ui::XmlDocument* CreateXmlDocument() override { return NewXmlDocument(); }
    // Returns 1 when something with a width was drawn and 0 for missing arguments or text that
    // draws nothing. The text is drawn in its normal colour, never the hover one.
    int DrawMarkupText(gui::HDC dc, int left, int top, int right, int bottom, const wchar_t* markup) override {
        if (!dc || !dc->Cairo() || !markup) return 0;
        const TextBox drawn =
            veneer::DrawMarkupText(dc->Cairo(), {left, top, right, bottom}, ParseMarkup(markup), false);
        return drawn.Width() > 0 ? 1 : 0;
    }

    // The pointer leads into skinFolder_, so it holds until Initialise sets that string again;
    // before the first success it is an empty string.
    const wchar_t* SkinFilePath() override { return skinFolder_.c_str(); }

    bool RegisterPackage(gui::HINSTANCE, const wchar_t* path) override {
        return path && packages_.Register(platform::WideToUtf8(path));
    }
    // A result of 0 stands both for a file that is not found and for one that is empty.
    long long PackagedFileSize(int, const wchar_t* path) override {
        if (!path) return 0;
        const auto size = packages_.FileSize(platform::WideToUtf8(path));
        return size ? static_cast<long long>(*size) : 0;
    }
    bool ReadPackagedFile(int, const wchar_t* path, void* buffer, std::size_t size) override {
        return path && packages_.ReadFile(platform::WideToUtf8(path), buffer, size);
    }
    bool MarkDefaultPackage(gui::HINSTANCE, const wchar_t* path) override {
        return path && packages_.MarkDefault(productFolder_, platform::WideToUtf8(path));
    }

    // Null until Initialise has succeeded, so callers test it before use.
    gui::SkinHost* Host() const { return host_; }
    PictureStore& Pictures() { return pictures_; }
    const SkinLook& Look() const { return look_; }
    Control* FindControl(HWND window) {
        const auto it = controls_.find(window);
        return it == controls_.end() ? nullptr : it->second.get();
    }
    Dialog* FindDialog(HWND window) {
        const auto it = dialogs_.find(window);
        return it == dialogs_.end() ? nullptr : it->second.get();
    }
    // The skinned shapes of a dialog with their rectangles in its client area.
    std::vector<std::pair<Control*, RECT>> Shapes(HWND dialog);
    void Forget(HWND window);

private:
    bool IsDialogClass(std::wstring_view name) const;
    Control* SkinControl(HWND control);
    bool ReadDescription(const std::string& path);

    // Must stay declared before productFolder_: members are initialised in the order of
    // declaration, and the second is computed from the first. A program in /opt/app/bin has the
    // product folder /opt/app.
    std::string programFolder_;
    std::string productFolder_;
    gui::HINSTANCE module_ = nullptr;
    gui::SkinHost* host_ = nullptr;
    std::wstring skinFolder_;
    PictureStore pictures_;
    SkinPackages packages_;
    SkinLook look_;
    // Starts with the toolkit's own dialog class; RegisterSkinClass adds the names derived from
    // it.
    std::vector<std::wstring> dialogClasses_{gui::DialogClassName};
    // The maps own the objects, while the host gets plain pointers to them through SetWindowSkin
    // and SetControlSkin.
    std::map<HWND, std::unique_ptr<Dialog>> dialogs_;
    std::map<HWND, std::unique_ptr<Control>> controls_;
    // Objects of windows that are gone; the framework may still hold them for the rest
    // of the message that destroyed the window, so they go only at the next skinning.
    std::vector<std::unique_ptr<Dialog>> retiredDialogs_;
    std::vector<std::unique_ptr<Control>> retiredControls_;
};

// Built on the first call and not deleted, so skin objects can still reach it while the program
// shuts down.
Engine& TheEngineObject() {
    // Kept for the life of the process, like the library.
    static Engine* engine = new Engine();
    return *engine;
}

// --- Image -----------------------------------------------------------------------------

bool Image::Load(const wchar_t* picture, int) {
    // The old picture goes even when the new one cannot be loaded; GetSize and Draw then return
    // false.
    picture_ = picture ? TheEngineObject().Pictures().Load(picture) : nullptr;
    return picture_ != nullptr;
}

// --- Control ---------------------------------------------------------------------------

void Control::Invalidate() const {
    gui::SkinHost* host = TheEngineObject().Host();
    if (!host) return;
    // A shape's own Paint draws nothing, so repainting its window alone would not show the change;
    // the parent's background has to be redrawn under it.
    if (isShape_) {
        // A shape is drawn with its dialog's background.
        const HWND parent = [&] {
            gui::ControlInfo info;
            return host->GetInfo(window_, &info) ? info.parent : nullptr;
        }();
        RECT rect, origin;
        if (parent && host->GetWindowRect(window_, &rect) && host->GetWindowRect(parent, &origin)) {
            // Turns screen coordinates into the parent's. A shape at 120,80 to 180,110 in a dialog
            // at 100,50 gives the area 20,30 to 80,60.
            const RECT area{rect.left - origin.left, rect.top - origin.top, rect.right - origin.left,
                            rect.bottom - origin.top};
            host->InvalidateRect(parent, &area);
        }
    }
    host->InvalidateRect(window_, nullptr);
}

bool Control::SetShapePicture(const wchar_t* picture) {
    picture_ = picture ? TheEngineObject().Pictures().Load(picture) : nullptr;
    // Has to be set before Invalidate, which asks the parent to repaint only for shapes. It is set
    // even when the picture fails to load, so that the old one is cleared from the dialog.
    isShape_ = true;
    Invalidate();
    return picture_ != nullptr;
}

bool Control::SetProperty(int propertyId, int, std::intptr_t value, unsigned flags) {
    gui::SkinHost* host = TheEngineObject().Host();
    switch (propertyId) {
        case ui::PropertyVisibility:
            // Kept beside the window's own visible state because PaintShape tests this flag.
            skinVisible_ = value != 0;
            if (host) host->ShowWindow(window_, skinVisible_ ? gui::SW_SHOW : gui::SW_HIDE);
            Invalidate();
            return true;
        case ui::PropertyPicture: {
            // For this property the integer value carries a pointer to the picture's
            // wide-character address; zero takes the picture away.
            const auto* address = reinterpret_cast<const wchar_t*>(value);
            picture_ = address ? TheEngineObject().Pictures().Load(address) : nullptr;
            // The low 16 bits of the flags hold the frame count and the high 16 bits the fit:
            // 0x00020004 means 4 frames and a fit value of 2. A count of 0 becomes 1.
            pictureFrames_ = std::max(1u, flags & 0xFFFF);
            pictureFit_ = flags >> 16;
            Invalidate();
            return picture_ != nullptr;
        }
        default:
            return false;
    }
}

bool Control::SetAnimation(const wchar_t* picture, int frames, int intervalMs, int loop, int start) {
    // Bad arguments are refused before anything changes, so a running animation goes on as it was.
    if (!picture || frames < 1 || intervalMs < 1) return false;
    picture_ = TheEngineObject().Pictures().Load(picture);
    frames_ = frames;
    interval_ = intervalMs;
    loop_ = loop != 0;
    // Keeps the first frame inside the strip: with 8 frames a start of 12 becomes 7 and a negative
    // one becomes 0. The timer is not started here but by the next paint of a visible control.
    frame_ = std::clamp(start, 0, frames - 1);
    Invalidate();
    return picture_ != nullptr;
}

// Finds the control by its window on each tick instead of keeping a pointer, so a tick that comes
// after the window was forgotten does nothing.
void AnimationTick(HWND window, gui::UINT, gui::UINT_PTR, gui::DWORD) {
    if (Control* control = TheEngineObject().FindControl(window)) control->AdvanceAnimation();
}

constexpr gui::UINT_PTR AnimationTimerId = 0x5645;  // "VE"

void Control::AdvanceAnimation() {
    gui::SkinHost* host = TheEngineObject().Host();
    if (!host) return;
    gui::ControlInfo info;
    const bool visible = host->GetInfo(window_, &info) && (info.style & gui::WS_VISIBLE) != 0;
    // Three cases end the ticking: the control is hidden or gone, there is nothing to alternate,
    // or a run without looping has reached its last frame, which is number 7 of 8. That last frame
    // stays on show.
    if (!visible || frames_ <= 1 || (!loop_ && frame_ == frames_ - 1)) {
        // Paint starts the timer again when the control shows.
        host->KillTimer(window_, AnimationTimerId);
        timerRunning_ = false;
        return;
    }
    // The remainder wraps a looping strip: after frame 7 of 8 comes (7 + 1) % 8 = 0.
    frame_ = (frame_ + 1) % frames_;
    // Goes straight to the control's own window, since animations are drawn by Paint and not with
    // the dialog's background.
    host->InvalidateRect(window_, nullptr);
}

// Chooses the painter by window class and returns true when the control counts as painted. A
// simple shape returns true without drawing, because PaintBackground has already put its picture
// there.
bool Control::Paint(gui::HDC dc, const gui::ControlInfo& control) {
    cairo_t* cr = dc ? dc->Cairo() : nullptr;
    if (!cr) return false;
    if (SameName(control.className, ui::SimpleShapeClass)) return true;  // drawn beneath
    if (SameName(control.className, ui::AnimatePlayerClass)) return PaintAnimation(cr, control);
    if (SameName(control.className, L"Button")) return PaintButton(cr, control);
    if (SameName(control.className, L"Static")) return PaintStatic(cr, control);
    if (SameName(control.className, L"ScrollBar")) return PaintScrollBar(cr, control);
    return false;
}

bool Control::PaintButton(cairo_t* cr, const gui::ControlInfo& control) const {
    const RECT bounds = control.bounds;
    if (picture_) {
        // Frames side by side: normal, hover, pressed, disabled.
        const int pictureWidth = cairo_image_surface_get_width(picture_.get());
        const int pictureHeight = cairo_image_surface_get_height(picture_.get());
        // A 320 pixel picture with 4 frames has frames of 80, so the hover frame is cut from 80 to
        // 160. Pixels left over by the division stay unused at the right end.
        const int frameWidth = pictureWidth / static_cast<int>(pictureFrames_);
        int frame = 0;
        // Disabled wins over pressed and pressed over hover, but only if the picture has that
        // frame. With 3 frames a disabled button therefore falls through to the pressed, hover or
        // normal frame, as its other state bits say.
        if (pictureFrames_ >= 4 && (control.state & gui::ControlDisabled)) frame = 3;
        else if (pictureFrames_ >= 3 && (control.state & gui::ControlPressed)) frame = 2;
        else if (pictureFrames_ >= 2 && (control.state & gui::ControlHot)) frame = 1;
        const RECT source{frame * frameWidth, 0, (frame + 1) * frameWidth, pictureHeight};
        // Natural fit centres the frame unscaled; a frame larger than the button gets a negative
        // offset and loses its borders evenly.
        if (pictureFit_ == ui::PictureFitNatural) {
            const int x = (Width(bounds) - frameWidth) / 2, y = (Height(bounds) - pictureHeight) / 2;
            DrawSliced(cr, picture_.get(), source, {x, y, x + frameWidth, y + pictureHeight}, 1, 1);
        } else {
            DrawSliced(cr, picture_.get(), source, bounds, 3, 3);
        }
    } else {
        const SkinLook& look = TheEngineObject().Look();
        // A one pixel line is centred on its path, so the half pixel offset makes it cover whole
        // pixels instead of smearing over two.
        cairo_rectangle(cr, 0.5, 0.5, Width(bounds) - 1, Height(bounds) - 1);
        SetSource(cr, look.buttonFace);
        // The path is preserved because the edge is stroked along it next.
        cairo_fill_preserve(cr);
        SetSource(cr, look.buttonEdge);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    MarkupText caption = ParseMarkup(control.text);
    // Only captions without a markup header get the dark grey; a header's style is left as it was
    // parsed.
    if (!caption.hasHeader) caption.style.colour = {51, 51, 51};
    // Pressed captions sink by a pixel, as the frame does.
    const int sink = (control.state & gui::ControlPressed) ? 1 : 0;
    DrawMarkupText(cr, {0, sink, Width(bounds), Height(bounds) + sink}, caption,
                   (control.state & gui::ControlHot) != 0, TextAlign::Centre);
    return true;
}

bool Control::PaintStatic(cairo_t* cr, const gui::ControlInfo& control) const {
    const MarkupText text = ParseMarkup(control.text);
    // Text that is not a link keeps its normal colour under the pointer.
    const bool hot = text.style.link && (control.state & gui::ControlHot);
    DrawMarkupText(cr, {0, 0, Width(control.bounds), Height(control.bounds)}, text, hot);
    return true;
}

bool Control::PaintAnimation(cairo_t* cr, const gui::ControlInfo& control) {
    // Returns true even with nothing to draw, so the control still counts as painted.
    if (!picture_ || frames_ < 1) return true;
    // A strip 240 pixels wide with 8 frames gives frames of 30, so frame 3 is cut from 90 to 120
    // and drawn at its own size.
    const int frameWidth = cairo_image_surface_get_width(picture_.get()) / frames_;
    const int height = cairo_image_surface_get_height(picture_.get());
    const RECT source{frame_ * frameWidth, 0, (frame_ + 1) * frameWidth, height};
    DrawSliced(cr, picture_.get(), source, {0, 0, frameWidth, height}, 1, 1);
    // The timer starts from a paint of a visible control, which also brings it back after
    // AdvanceAnimation stopped it for a hidden one.
    if (!timerRunning_ && frames_ > 1 && (control.style & gui::WS_VISIBLE)) {
        gui::SkinHost* host = TheEngineObject().Host();
        // If there is no host or the timer cannot be made, the flag stays false and the next paint
        // tries again.
        timerRunning_ = host && host->SetTimer(window_, AnimationTimerId, static_cast<gui::UINT>(interval_),
                                               AnimationTick) != 0;
    }
    return true;
}

bool Control::PaintScrollBar(cairo_t* cr, const gui::ControlInfo& control) const {
    const SkinLook& look = TheEngineObject().Look();
    const gui::ScrollBarParts& parts = control.scroll;
    SetSource(cr, look.scrollTrack);
    cairo_rectangle(cr, 0, 0, Width(control.bounds), Height(control.bounds));
    cairo_fill(cr);
    // Arrows: small chevrons in the thumb colour.
    auto chevron = [&](const RECT& r, bool up) {
        // A bar without arrow buttons has empty rectangles for them and gets no chevrons.
        if (Height(r) <= 0) return;
        const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
        // Cairo's y grows downwards, so d = -1 puts the ends at cy + 1.5 and the tip at cy - 2,
        // which points up; d = 1 mirrors this.
        const double d = up ? -1.0 : 1.0;
        SetSource(cr, look.scrollThumbHot);
        cairo_set_line_width(cr, 1.5);
        cairo_move_to(cr, cx - 3.5, cy - 1.5 * d);
        cairo_line_to(cr, cx, cy + 2 * d);
        cairo_line_to(cr, cx + 3.5, cy - 1.5 * d);
        cairo_stroke(cr);
    };
    chevron(parts.upArrow, true);
    chevron(parts.downArrow, false);
    const RECT& thumb = parts.thumb;
    if (Height(thumb) > 0 && Width(thumb) > 0) {
        // The visible thumb is narrower than its rectangle: 17 pixels wide leaves 17 - 7 = 10, and
        // one pixel is taken off at the top and the bottom.
        const double inset = 3.5, w = Width(thumb) - 2 * inset, h = Height(thumb) - 2;
        // Half of the shorter side as radius rounds the ends fully: a width of 10 gives a radius
        // of 5.
        const double r = std::min(w, h) / 2;
        const double x = thumb.left + inset, y = thumb.top + 1;
        // Starts without a current point; otherwise the first arc would be joined by a line to
        // wherever an earlier path ended.
        cairo_new_sub_path(cr);
        // Four quarter circles, clockwise from the top right corner. Cairo joins each arc to the
        // last with a straight line, which forms the sides.
        cairo_arc(cr, x + w - r, y + r, r, -1.5708, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, 1.5708);
        cairo_arc(cr, x + r, y + h - r, r, 1.5708, 3.14159);
        cairo_arc(cr, x + r, y + r, r, 3.14159, 4.71239);
        cairo_close_path(cr);
        // Dragging is tested as well as hover, so the thumb keeps its hot colour when the pointer
        // slips off the bar during a drag.
        SetSource(cr, (parts.dragging || (control.state & gui::ControlHot)) ? look.scrollThumbHot : look.scrollThumb);
        cairo_fill(cr);
    }
    return true;
}

// The return value says whether this skin decides the matter, and `hit` carries the decision.
// Shapes, animations and plain text decide for a miss; for other classes the function returns
// false and leaves `hit` untouched.
bool Control::HitTest(const gui::ControlInfo& control, gui::POINT local, bool* hit) {
    if (!hit) return false;
    if (SameName(control.className, ui::SimpleShapeClass) || SameName(control.className, ui::AnimatePlayerClass)) {
        *hit = false;
        return true;
    }
    if (SameName(control.className, L"Static")) {
        const MarkupText text = ParseMarkup(control.text);
        // Horizontally the drawn text counts, vertically the whole control: for text 40 pixels
        // wide at the left of a 200 pixel control, x = 39 hits and x = 40 misses at any height
        // inside it.
        if (!text.style.link) {
            *hit = false;
            return true;
        }
        // A link answers on its drawn text only.
        const TextBox box = MeasureMarkupText({0, 0, Width(control.bounds), Height(control.bounds)}, text);
        *hit = local.x >= box.left && local.x < box.right && local.y >= 0 && local.y < Height(control.bounds);
        return true;
    }
    return false;
}

// Forget moves this object to the retired list instead of deleting it, so the object is still
// alive when this call returns.
void Control::WindowDestroyed(HWND window) { TheEngineObject().Forget(window); }

// --- Dialog ----------------------------------------------------------------------------

bool Dialog::SetBackground(const wchar_t* picture, int mode, int left, int top, int right, int bottom) {
    background_ = picture ? TheEngineObject().Pictures().Load(picture) : nullptr;
    // The rectangle and mode are stored even if the picture failed to load, and the dialog is
    // repainted in either case.
    source_ = {left, top, right, bottom};
    mode_ = mode;
    if (gui::SkinHost* host = TheEngineObject().Host()) host->InvalidateRect(window_, nullptr);
    // The same conditions that PaintBackground tests before it draws the picture, so false means a
    // background without one.
    return background_ != nullptr && right > left && bottom > top;
}

bool Dialog::PaintBackground(HWND window, gui::HDC dc, const RECT& update) {
    cairo_t* cr = dc ? dc->Cairo() : nullptr;
    gui::SkinHost* host = TheEngineObject().Host();
    RECT client{};
    if (!cr || !host || !host->GetClientRect(window, &client)) return false;
    cairo_save(cr);
    // Limits the drawing to the part that needs repainting, although everything below is placed
    // relative to the whole client area.
    cairo_rectangle(cr, update.left, update.top, Width(update), Height(update));
    cairo_clip(cr);
    // White goes down first because the picture may cover just part of the window or be absent.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (background_ && Width(source_) > 0 && Height(source_) > 0) {
        if (mode_ == ui::BackgroundStretchStrip) {
            // Every column of the strip is alike: one column stretched over the window.
            const RECT column{source_.left, source_.top, source_.left + 1, source_.bottom};
            // Three columns are asked for so that the width is stretched: for a source 1 pixel
            // wide the edges come out as 0 and the middle slice fills the window. With 1 column
            // the strip would stay 1 pixel wide. The height keeps its picture size.
            DrawSliced(cr, background_.get(), column, {0, 0, Width(client), Height(source_)}, 3, 1);
        } else {
            DrawSliced(cr, background_.get(), source_, {0, 0, Width(source_), Height(source_)}, 1, 1);
        }
    }
    // Shapes come after the picture and before the outline, in the order the host lists the
    // children, so a later shape covers an earlier one where they overlap.
    for (const auto& [shape, rect] : TheEngineObject().Shapes(window)) shape->PaintShape(cr, rect);
    if (outline_) {
        SetSource(cr, TheEngineObject().Look().outline);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, 0.5, 0.5, Width(client) - 1, Height(client) - 1);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    return true;
}

void Dialog::WindowDestroyed(HWND window) { TheEngineObject().Forget(window); }

// --- Engine ----------------------------------------------------------------------------

bool Engine::ReadDescription(const std::string& path) {
    pugi::xml_document document;
    // A file on disk takes precedence over one in a package. A disk file that exists but does not
    // parse also leads to the package lookup.
    pugi::xml_parse_result result = document.load_file(path.c_str());
    if (!result) {
        // The description may come from a package.
        const auto size = packages_.FileSize(path);
        if (!size) return false;
        std::vector<char> bytes(*size);
        if (!packages_.ReadFile(path, bytes.data(), bytes.size())) return false;
        // pugixml's load_buffer keeps its own copy, so the document stays usable after `bytes`
        // goes out of scope at the end of this block.
        result = document.load_buffer(bytes.data(), bytes.size());
        if (!result) return false;
    }
    const pugi::xml_node root = document.child("Veneer");
    if (!root) return false;
    auto colour = [&](const char* element, const char* attribute, Colour& into) {
        // pugixml returns null handles for a missing element or attribute, and these can be
        // chained without a check, so a description need not name every colour.
        const char* value = root.child(element).attribute(attribute).value();
        if (const auto parsed = ParseColour(pugi::as_wide(value))) into = *parsed;
    };
    colour("Outline", "color", look_.outline);
    colour("ScrollBar", "track", look_.scrollTrack);
    colour("ScrollBar", "thumb", look_.scrollThumb);
    colour("ScrollBar", "thumbhover", look_.scrollThumbHot);
    colour("Button", "face", look_.buttonFace);
    colour("Button", "edge", look_.buttonEdge);
    // Without a family in the description the renderer's font setting is left alone.
    if (const char* family = root.child("Font").attribute("family").value(); *family) SetTextFontFamily(family);
    return true;
}

int Engine::Initialise(gui::HINSTANCE module, const wchar_t* description, const wchar_t* folder) {
    if (!module || !description || !folder) return 0;
    const std::string descriptionPath = platform::CanonicalizePath(platform::WideToUtf8(description));
    // Comes before the host is stored: if a first attempt fails here, host_ stays null and
    // SkinWindow, RegisterSkinClass and QueryWindowObject all return 0. A packaged description can
    // be read at this point only if its package was registered earlier.
    if (!ReadDescription(descriptionPath)) return 0;
    // Must follow ReadDescription, which may name another font family; the fonts are matched once,
    // so an earlier call could prepare the wrong face.
    PrepareTextFonts();
    module_ = module;
    // Only the address is kept, so the module's skin host has to outlive the engine's use of it.
    host_ = &module->Skin();
    skinFolder_ = platform::Utf8ToWide(platform::CanonicalizePath(platform::WideToUtf8(folder)));
    pictures_.SetModule(module);
    pictures_.SetProgramFolder(programFolder_);
    return 1;
}

int Engine::RegisterSkinClass(const wchar_t* base, const wchar_t* name) {
    if (!host_ || !base || !name || !*name || !SameName(base, gui::DialogClassName)) return 0;
    // Registering a known name again adds no duplicate but still reports success.
    if (!IsDialogClass(name)) dialogClasses_.emplace_back(name);
    return 1;
}

bool Engine::IsDialogClass(std::wstring_view name) const {
    return std::any_of(dialogClasses_.begin(), dialogClasses_.end(),
                       [&](const std::wstring& known) { return SameName(known, name); });
}

Control* Engine::SkinControl(HWND window) {
    // A window that is already skinned keeps its object, and with it the pictures and animation
    // state set so far.
    if (Control* known = FindControl(window)) return known;
    auto control = std::make_unique<Control>(window);
    gui::ControlInfo info;
    if (host_->GetInfo(window, &info)) control->SetIsShape(SameName(info.className, ui::SimpleShapeClass));
    // The host gets a plain pointer. Moving the unique_ptr into the map afterwards does not move
    // the object, so that pointer stays right.
    host_->SetControlSkin(window, control.get());
    return (controls_[window] = std::move(control)).get();
}

int Engine::SkinWindow(HWND window) {
    gui::ControlInfo info;
    if (!host_ || !window || !host_->GetInfo(window, &info)) return 0;
    // Objects of windows destroyed earlier are deleted here, so pointers obtained for such windows
    // must not be used after another window is skinned.
    retiredDialogs_.clear();
    retiredControls_.clear();
    // The class is tested along with the parent, so a dialog placed inside another window is still
    // skinned as a dialog.
    if (info.parent && !IsDialogClass(info.className)) {
        // One control, e.g. a link made after its dialog was skinned.
        return SkinControl(window) ? 1 : 0;
    }
    if (!IsDialogClass(info.className)) return 0;
    // A second call for the same dialog keeps its Dialog and background but still goes on to the
    // loop below, which picks up children added since.
    if (!FindDialog(window)) {
        auto dialog = std::make_unique<Dialog>(window);
        host_->SetWindowSkin(window, dialog.get());
        dialogs_[window] = std::move(dialog);
        // The skin's caption line; dialogs that draw their own title hide it.
        RECT client{};
        host_->GetClientRect(window, &client);
        // A dialog that already has a child with this id keeps it, and no second caption is made.
        if (!host_->GetDlgItem(window, ui::SkinCaptionChildId)) {
            // The markup header gives the caption its size and white colour, and the window's own
            // title follows as the text.
            const std::wstring title = L"[.]fsize=12;color=rgb(255,255,255)[/.]" + std::wstring(info.text);
            host_->CreateChild(window, L"Static", title.c_str(), gui::WS_CHILD | gui::WS_VISIBLE,
                               ui::SkinCaptionChildId, {10, 8, Width(client) - 10, 31});
        }
    }
    // Runs after the caption was created, so that the caption is skinned too and its markup header
    // is interpreted.
    for (HWND child : host_->Children(window)) SkinControl(child);
    return 1;
}

int Engine::QueryWindowObject(HWND window, int interfaceId, void** object) {
    if (!object) return 0;
    *object = nullptr;
    if (!host_ || !window) return 0;
    if (interfaceId == ui::DialogWindowId) {
        Dialog* dialog = FindDialog(window);
        return dialog && dialog->QueryInterface(interfaceId, object) ? 1 : 0;
    }
    // Shapes and properties are not asked for here but through QueryInterface on the control
    // object this returns.
    if (interfaceId != ui::ControlObjectId && interfaceId != ui::AnimationObjectId) return 0;
    Control* control = FindControl(window);
    if (!control) {
        // A control of a skinned dialog that came after the skinning.
        gui::ControlInfo info;
        // Only a direct child of a dialog that has been skinned is taken on late; for other
        // windows the call returns 0.
        if (!host_->GetInfo(window, &info) || !info.parent || !FindDialog(info.parent)) return 0;
        control = SkinControl(window);
    }
    // Control implements the animation interface whatever its class, and PaintAnimation runs for
    // animation players alone, so the class is checked before the interface is given out.
    if (interfaceId == ui::AnimationObjectId) {
        gui::ControlInfo info;
        if (!host_->GetInfo(window, &info) || !SameName(info.className, ui::AnimatePlayerClass)) return 0;
    }
    return control->QueryInterface(interfaceId, object) ? 1 : 0;
}

// The pointers belong to the engine and are meant for immediate use, as in PaintBackground. That
// caller has tested the host, which is used here without a check.
std::vector<std::pair<Control*, RECT>> Engine::Shapes(HWND dialog) {
    std::vector<std::pair<Control*, RECT>> shapes;
    RECT origin;
    if (!host_->GetWindowRect(dialog, &origin)) return shapes;
    for (HWND child : host_->Children(dialog)) {
        Control* control = FindControl(child);
        gui::ControlInfo info;
        RECT rect;
        // Hidden shapes are left out here because they have no painting of their own that the host
        // could hold back.
        if (control && control->IsShape() && host_->GetInfo(child, &info) && (info.style & gui::WS_VISIBLE) &&
            host_->GetWindowRect(child, &rect)) {
            // Screen rectangles; the dialog's window rectangle is its client area.
            shapes.emplace_back(control, RECT{rect.left - origin.left, rect.top - origin.top,
                                              rect.right - origin.left, rect.bottom - origin.top});
        }
    }
    return shapes;
}

// Called by the skin objects themselves through WindowDestroyed. Once the map entry is gone
// FindDialog and FindControl return null for the window, so a new window with the same handle gets
// fresh objects.
void Engine::Forget(HWND window) {
    if (auto it = dialogs_.find(window); it != dialogs_.end()) {
        retiredDialogs_.push_back(std::move(it->second));
        dialogs_.erase(it);
    }
    if (auto it = controls_.find(window); it != controls_.end()) {
        retiredControls_.push_back(std::move(it->second));
        controls_.erase(it);
    }
}

}  // namespace

// Both functions give the same engine, seen through two of its base classes; the two pointers may
// differ in address.
ui::SkinEngine* TheEngine() { return &TheEngineObject(); }
ui::SkinEngine4* TheEngine4() { return &TheEngineObject(); }

}  // namespace veneer
