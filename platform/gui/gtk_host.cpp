// The GTK 3 host: one undecorated GtkWindow with one drawing area per top-level window.
// The framework owns controls, hit-testing, focus and hover; GTK supplies the surface,
// input, moving, minimising, urgency and monitors.
//
// Our headers come first: GLib defines TRUE and FALSE as macros.
#include "platform/gui/dc.h"
#include "platform/gui/window.h"
#include "platform/gui/window_system.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cmath>

namespace platform::gui::internal {

// Connects the framework's top-level windows to GTK 3 in both directions. Created allocates one
// HostData per window, stores it in top.host and passes it to the signal handlers, which look the
// window up by handle, translate the GDK event and forward it to framework functions such as
// PointerButton or PaintTopLevel. In the other direction the framework calls GtkHost's overrides,
// which turn changes of a Window into GTK calls. Wait, Wake and ProcessInput drive GLib's default
// main context, and the handlers run from inside its iterations. Destroyed ends the HostData, so
// nothing may use it afterwards.
struct HostData {
    HWND handle = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    // OnButton fills these four fields at the last primary press; BeginMoveDrag hands them back to
    // GTK, which needs the press that started the drag.
    guint button = 1;
    guint32 pressTime = 0;
    double rootX = 0;
    double rootY = 0;
    double wheelRest = 0;  // smooth scrolling below one notch
};

namespace {

// Upper bound for one ProcessInput call, so a steady stream of desktop events cannot hold the loop
// there.
constexpr int MaxEventsPerStep = 32;

// Searches by handle on every event instead of keeping a Window pointer. The result is null once
// the handle no longer names a window, so each handler checks it before use.
WindowPtr WindowOf(HostData* data) { return data ? Find(data->handle) : nullptr; }

// Translates GDK's modifier bits into MK_ flags. Bits without a case here, such as the middle
// button or Alt, are dropped.
WPARAM KeysOf(guint state) {
    WPARAM keys = 0;
    if (state & GDK_BUTTON1_MASK) keys |= MK_LBUTTON;
    if (state & GDK_BUTTON3_MASK) keys |= MK_RBUTTON;
    if (state & GDK_SHIFT_MASK) keys |= MK_SHIFT;
    if (state & GDK_CONTROL_MASK) keys |= MK_CONTROL;
    return keys;
}

// Rounds down rather than towards zero: a plain cast would turn -0.5 into 0 and put a pointer just
// outside the left edge inside the window, while floor gives -1.
PointerEvent PointerOf(double x, double y, double rootX, double rootY, guint state) {
    return PointerEvent{POINT{static_cast<LONG>(std::floor(x)), static_cast<LONG>(std::floor(y))},
                        POINT{static_cast<LONG>(std::floor(rootX)), static_cast<LONG>(std::floor(rootY))},
                        KeysOf(state)};
}

// Gives 0 for keys without a counterpart, and OnKey then drops them. Tab has two cases because
// Shift+Tab commonly arrives as ISO_Left_Tab.
WPARAM VirtualKey(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Escape: return VK_ESCAPE;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter: return VK_RETURN;
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab: return VK_TAB;
        case GDK_KEY_space: return VK_SPACE;
        case GDK_KEY_BackSpace: return VK_BACK;
        case GDK_KEY_Page_Up: return VK_PRIOR;
        case GDK_KEY_Page_Down: return VK_NEXT;
        case GDK_KEY_Home: return VK_HOME;
        case GDK_KEY_End: return VK_END;
        case GDK_KEY_Left: return VK_LEFT;
        case GDK_KEY_Up: return VK_UP;
        case GDK_KEY_Right: return VK_RIGHT;
        case GDK_KEY_Down: return VK_DOWN;
        default: break;
    }
    const guint32 c = gdk_keyval_to_unicode(keyval);
    // Both cases of a letter give the same key, the upper-case code: 'q' is 113 - 97 + 65 = 81,
    // which is 'Q'.
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    return 0;
}

// Paints only the part GTK asks for. The clip is widened to whole pixels, so 10.4 to 20.2 becomes
// 10 to 21 and no partly covered pixel is left out.
gboolean OnDraw(GtkWidget*, cairo_t* cr, HostData* data) {
    WindowPtr w = WindowOf(data);
    if (!w) return TRUE;
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    const RECT update{static_cast<LONG>(std::floor(x1)), static_cast<LONG>(std::floor(y1)),
                      static_cast<LONG>(std::ceil(x2)), static_cast<LONG>(std::ceil(y2))};
    PaintTopLevel(*w, cr, update);
    return TRUE;
}

gboolean OnButton(GtkWidget*, GdkEventButton* event, HostData* data) {
    WindowPtr w = WindowOf(data);
    if (!w || event->button != 1) return TRUE;
    // GTK reports a double click as an additional event besides the ordinary presses. Dropping it
    // here means each physical press reaches PointerButton once.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
    const bool down = event->type == GDK_BUTTON_PRESS;
    // Recorded before PointerButton is called, so the values are already in place if handling this
    // press starts a window move.
    if (down) {
        data->button = event->button;
        data->pressTime = event->time;
        data->rootX = event->x_root;
        data->rootY = event->y_root;
        gtk_widget_grab_focus(data->area);
    }
    PointerButton(*w, PointerOf(event->x, event->y, event->x_root, event->y_root, event->state), down);
    return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* event, HostData* data) {
    WindowPtr w = WindowOf(data);
    if (w && w->enabled)
        PointerMove(*w, PointerOf(event->x, event->y, event->x_root, event->y_root, event->state));
    return TRUE;
}

// Grabs also produce leave events, although the pointer has not moved away. Only a normal crossing
// may end the hover state.
gboolean OnLeave(GtkWidget*, GdkEventCrossing* event, HostData* data) {
    WindowPtr w = WindowOf(data);
    if (w && event->mode == GDK_CROSSING_NORMAL) PointerLeave(*w);
    return TRUE;
}

// Discrete directions count as one full notch each. Smooth events carry fractions, which are
// collected in wheelRest until they make up a notch.
gboolean OnScroll(GtkWidget*, GdkEventScroll* event, HostData* data) {
    WindowPtr w = WindowOf(data);
    if (!w) return TRUE;
    const PointerEvent pointer = PointerOf(event->x, event->y, event->x_root, event->y_root, event->state);
    switch (event->direction) {
        case GDK_SCROLL_UP:
            Wheel(*w, pointer, WHEEL_DELTA);
            break;
        case GDK_SCROLL_DOWN:
            Wheel(*w, pointer, -WHEEL_DELTA);
            break;
        case GDK_SCROLL_SMOOTH: {
            // GDK counts downwards as positive and the framework upwards, hence the sign change.
            // Two events with delta_y -0.6 show the steps: the first leaves 0.6 of a notch and
            // sends nothing, the second reaches 1.2, sends one notch up and keeps 0.2. The cast
            // truncates towards zero, so scrolling down works the same way.
            data->wheelRest += -event->delta_y * WHEEL_DELTA;
            const int notches = static_cast<int>(data->wheelRest / WHEEL_DELTA);
            data->wheelRest -= notches * WHEEL_DELTA;
            if (notches != 0) Wheel(*w, pointer, notches * WHEEL_DELTA);
            break;
        }
        default:
            break;
    }
    return TRUE;
}

// Returns TRUE for unmapped keys as well, which keeps GTK's own key handling, such as moving the
// focus, from running beside the framework's.
gboolean OnKey(GtkWidget*, GdkEventKey* event, HostData* data) {
    WindowPtr w = WindowOf(data);
    const WPARAM key = VirtualKey(event->keyval);
    if (w && key) KeyDown(*w, key);
    return TRUE;
}

// Returning FALSE would let GTK destroy the widget itself, leaving HostData with pointers to dead
// widgets. Destruction has to come through Destroyed.
gboolean OnDelete(GtkWidget*, GdkEvent*, HostData* data) {
    if (WindowPtr w = WindowOf(data)) CloseRequest(*w);
    return TRUE;  // the framework decides what closing means
}

// Reports position changes whether they come from a desktop drag or from Place. GDK gives a size
// where RECT wants edges: x 100 with width 300 becomes left 100, right 400. FALSE lets GtkWindow's
// own handler run too, which it needs to track its size.
gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, HostData* data) {
    if (WindowPtr w = WindowOf(data))
        HostMoved(*w, RECT{event->x, event->y, event->x + event->width, event->y + event->height});
    return FALSE;
}

// The signal is sent for other state changes as well, so HostMinimized may be told a value that
// has not changed.
gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, HostData* data) {
    if (WindowPtr w = WindowOf(data))
        HostMinimized(*w, (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    return FALSE;
}

// Gaining the focus ends the urgency hint that Flash sets, then makes the window the framework's
// active one.
gboolean OnFocusIn(GtkWidget* widget, GdkEventFocus*, HostData* data) {
    gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
    if (WindowPtr w = WindowOf(data)) SetActiveWindow(w->handle);
    return FALSE;
}

// The caller owns the returned pixbuf and must release it. Null means the icon has no surface or
// the conversion failed.
GdkPixbuf* PixbufOf(HICON icon) {
    cairo_surface_t* surface = IconSurface(icon);
    if (!surface) return nullptr;
    return gdk_pixbuf_get_from_surface(surface, 0, 0, cairo_image_surface_get_width(surface),
                                       cairo_image_surface_get_height(surface));
}

// Apart from Created, the overrides that take a Window do nothing while its host is null, so they
// may be called before creation and after destruction.
class GtkHost final : public Host {
public:
    bool Headless() const override { return false; }

    // Builds the widgets but leaves the toplevel itself hidden; only the drawing area is marked
    // visible, and Shown maps the window later. top.host has to be set before Place, which returns
    // early without it.
    void Created(Window& top) override {
        auto* data = new HostData;
        data->handle = top.handle;
        top.host = data;
        data->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* window = GTK_WINDOW(data->window);
        gtk_window_set_decorated(window, FALSE);
        gtk_window_set_resizable(window, FALSE);
        gtk_window_set_title(window, ToUtf8(top.text).c_str());
        data->area = gtk_drawing_area_new();
        gtk_widget_set_can_focus(data->area, TRUE);
        // A drawing area receives no pointer events unless they are requested, and the request
        // should precede realization.
        gtk_widget_add_events(data->area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                              GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                              GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK |
                                              GDK_KEY_PRESS_MASK);
        gtk_container_add(GTK_CONTAINER(window), data->area);
        g_signal_connect(data->area, "draw", G_CALLBACK(OnDraw), data);
        g_signal_connect(data->area, "button-press-event", G_CALLBACK(OnButton), data);
        g_signal_connect(data->area, "button-release-event", G_CALLBACK(OnButton), data);
        g_signal_connect(data->area, "motion-notify-event", G_CALLBACK(OnMotion), data);
        g_signal_connect(data->area, "leave-notify-event", G_CALLBACK(OnLeave), data);
        g_signal_connect(data->area, "scroll-event", G_CALLBACK(OnScroll), data);
        // Keys and window-level events are connected to the toplevel, pointer events and drawing
        // to the area, so pointer coordinates are relative to the area.
        g_signal_connect(data->window, "key-press-event", G_CALLBACK(OnKey), data);
        g_signal_connect(data->window, "delete-event", G_CALLBACK(OnDelete), data);
        g_signal_connect(data->window, "configure-event", G_CALLBACK(OnConfigure), data);
        g_signal_connect(data->window, "window-state-event", G_CALLBACK(OnWindowState), data);
        g_signal_connect(data->window, "focus-in-event", G_CALLBACK(OnFocusIn), data);
        Place(top, true);
        gtk_widget_show(data->area);
    }

    // The order matters. Clearing top.host first turns any override called during destruction into
    // a no-op, and data is deleted last because GTK may still emit signals carrying it while the
    // widgets go down. Destroying the toplevel also destroys the area inside it.
    void Destroyed(Window& top) override {
        HostData* data = top.host;
        if (!data) return;
        top.host = nullptr;
        gtk_widget_destroy(data->window);
        delete data;
    }

    // Serves both showing and hiding, and applies the minimized state whenever the window is
    // visible.
    void Shown(Window& top) override {
        HostData* data = top.host;
        if (!data) return;
        GtkWindow* window = GTK_WINDOW(data->window);
        if (!top.visible) {
            gtk_widget_hide(data->window);
            // A window hidden before a wait must leave the screen now, not when the
            // loop next runs.
            gdk_display_flush(gtk_widget_get_display(data->window));
            return;
        }
        gtk_widget_show(data->window);
        // Undecorated windows keep the place we gave them once mapped.
        gtk_window_move(window, top.rect.left, top.rect.top);
        if (top.minimized)
            gtk_window_iconify(window);
        else
            gtk_window_deiconify(window);
    }

    void Placed(Window& top, bool resized) override { Place(top, resized); }

    // Only queues the area; the painting happens later in OnDraw. Edges become a size, so left 10
    // and right 110 give width 100.
    void Invalidated(Window& top, const RECT& r) override {
        if (top.host)
            gtk_widget_queue_draw_area(top.host->area, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }

    void TitleChanged(Window& top) override {
        if (top.host) gtk_window_set_title(GTK_WINDOW(top.host->window), ToUtf8(top.text).c_str());
    }

    // Icons without a surface are skipped. GTK takes its own references to the pixbufs, so the
    // list and the references from PixbufOf are released here.
    void IconsChanged(Window& top) override {
        if (!top.host) return;
        GList* list = nullptr;
        for (HICON icon : {top.iconSmall, top.iconBig})
            if (GdkPixbuf* pixbuf = PixbufOf(icon)) list = g_list_append(list, pixbuf);
        gtk_window_set_icon_list(GTK_WINDOW(top.host->window), list);
        g_list_free_full(list, g_object_unref);
    }

    void TopmostChanged(Window& top) override {
        if (top.host) gtk_window_set_keep_above(GTK_WINDOW(top.host->window), top.topmost);
    }

    void Flash(Window& top) override {
        if (top.host) gtk_window_set_urgency_hint(GTK_WINDOW(top.host->window), TRUE);
    }

    void Activate(Window& top) override {
        if (top.host && top.visible) gtk_window_present(GTK_WINDOW(top.host->window));
    }

    // The dialog becomes modal even without an owner. An owner with a host additionally lets the
    // window manager keep the dialog above it.
    void ModalFor(Window& dialog, Window* owner) override {
        if (!dialog.host) return;
        GtkWindow* window = GTK_WINDOW(dialog.host->window);
        if (owner && owner->host) gtk_window_set_transient_for(window, GTK_WINDOW(owner->host->window));
        gtk_window_set_modal(window, TRUE);
    }

    // The point passed in is not used, because GTK wants the root position, button and time of the
    // original press. From here the desktop moves the window, and the new position returns through
    // OnConfigure.
    void BeginMoveDrag(Window& top, POINT) override {
        HostData* data = top.host;
        if (!data) return;
        gtk_window_begin_move_drag(GTK_WINDOW(data->window), static_cast<gint>(data->button),
                                   static_cast<gint>(data->rootX), static_cast<gint>(data->rootY),
                                   data->pressTime);
    }

    // The area has no GdkWindow until it is realized. A null cursor restores the inherited one,
    // and the GdkWindow keeps its own reference, so ours can be dropped at once.
    void LinkCursor(Window& top, bool overLink) override {
        if (!top.host) return;
        GdkWindow* surface = gtk_widget_get_window(top.host->area);
        if (!surface) return;
        GdkCursor* cursor =
            overLink ? gdk_cursor_new_from_name(gdk_window_get_display(surface), "pointer") : nullptr;
        gdk_window_set_cursor(surface, cursor);
        if (cursor) g_object_unref(cursor);
    }

    // Converts each monitor's origin and size to edges: a 1920-pixel-wide monitor at x 1920 spans
    // 1920 to 3840. Without a display or monitors it returns false.
    bool Monitors(std::vector<MONITORINFO>* monitors) override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return false;
        const int count = gdk_display_get_n_monitors(display);
        for (int i = 0; i < count; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            GdkRectangle geometry, work;
            gdk_monitor_get_geometry(monitor, &geometry);
            gdk_monitor_get_workarea(monitor, &work);
            MONITORINFO info;
            info.rcMonitor = RECT{geometry.x, geometry.y, geometry.x + geometry.width,
                                  geometry.y + geometry.height};
            info.rcWork = RECT{work.x, work.y, work.x + work.width, work.y + work.height};
            info.dwFlags = gdk_monitor_is_primary(monitor) ? 1 : 0;
            // The primary monitor first, as callers of "the screen" expect.
            if (info.dwFlags)
                monitors->insert(monitors->begin(), info);
            else
                monitors->push_back(info);
        }
        return count > 0;
    }

    // However many calls arrive before the loop runs, one idle source is queued, because exchange
    // returns true for all but the first. The callback clears the flag so that a later Wake queues
    // again. It carries this, so the host must still exist when it runs.
    void Wake() override {
        if (!wakePending_.exchange(true))
            g_idle_add(
                [](gpointer self) -> gboolean {
                    static_cast<GtkHost*>(self)->wakePending_ = false;
                    return G_SOURCE_REMOVE;
                },
                this);
    }

    // Zero polls once, a positive value blocks for at most about that long and a negative one
    // blocks without limit. One iteration runs in each case, so any event can end the wait early.
    void Wait(int timeoutMs) override {
        if (timeoutMs == 0) {
            g_main_context_iteration(nullptr, FALSE);
            return;
        }
        GSource* timeout = nullptr;
        if (timeoutMs > 0) {
            timeout = g_timeout_source_new(static_cast<guint>(timeoutMs));
            g_source_set_callback(timeout, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr,
                                  nullptr);
            g_source_attach(timeout, nullptr);
        }
        g_main_context_iteration(nullptr, TRUE);
        // The source may already have fired and removed itself; destroying it again is harmless.
        // If something else ended the wait, this stops a stale timer from firing later. The unref
        // releases the reference held since creation.
        if (timeout) {
            g_source_destroy(timeout);
            g_source_unref(timeout);
        }
    }

    bool PaintPending() override { return false; }  // GTK paints on its draw signal

    // Returns false even when events were dispatched; the handlers have already forwarded them by
    // then.
    bool ProcessInput() override {
        // Desktop events that are waiting, so a busy queue does not starve them.
        for (int i = 0; i < MaxEventsPerStep && g_main_context_pending(nullptr); ++i)
            g_main_context_iteration(nullptr, FALSE);
        return false;
    }

private:
    void Place(Window& top, bool resized) {
        HostData* data = top.host;
        if (!data) return;
        // GTK does not accept a window size of zero, so an empty rectangle becomes 1 by 1. The
        // window is not resizable, which makes GTK size it from its content's request; the request
        // on the area therefore carries the size.
        if (resized) {
            const int width = std::max<int>(1, top.rect.right - top.rect.left);
            const int height = std::max<int>(1, top.rect.bottom - top.rect.top);
            gtk_widget_set_size_request(data->area, width, height);
            gtk_window_resize(GTK_WINDOW(data->window), width, height);
        }
        gtk_window_move(GTK_WINDOW(data->window), top.rect.left, top.rect.top);
    }

    // True while an idle source from Wake is queued. Atomic because Wake can be called from a
    // thread other than the one running the loop.
    std::atomic<bool> wakePending_{false};
};

}  // namespace

// Sends a press and, if that succeeded, a release at a point in the drawing area. True means both
// were sent, not handled: they come back through OnButton once the loop runs. A window that is not
// realized gives false.
bool GtkSimulateClick(HWND window, int x, int y) {
    WindowPtr w = Find(window);
    if (!w || !w->host) return false;
    GdkWindow* surface = gtk_widget_get_window(w->host->area);
    if (!surface) return false;
    const auto none = static_cast<GdkModifierType>(0);
    return gdk_test_simulate_button(surface, x, y, 1, none, GDK_BUTTON_PRESS) &&
           gdk_test_simulate_button(surface, x, y, 1, none, GDK_BUTTON_RELEASE);
}

// Keys go to the focused window, so the focus is requested first. Only the press is sent, which is
// the half OnKey listens to.
bool GtkSimulateEscape(HWND window) {
    WindowPtr w = Find(window);
    if (!w || !w->host) return false;
    GdkWindow* surface = gtk_widget_get_window(w->host->window);
    if (!surface) return false;
    gdk_window_focus(surface, GDK_CURRENT_TIME);
    return gdk_test_simulate_key(surface, 10, 10, GDK_KEY_Escape, static_cast<GdkModifierType>(0),
                                 GDK_KEY_PRESS);
}

// Unlike gtk_init, the checking variant returns when no display can be opened, so the caller gets
// null instead of a terminated process.
std::unique_ptr<Host> MakeGtkHost() {
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    return std::make_unique<GtkHost>();
}

}  // namespace platform::gui::internal
