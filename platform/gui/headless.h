// platform/gui/headless: driving the framework without a display (tests, tools, demos).
//
// After UseHeadlessHost() every top-level window is an offscreen ARGB32 surface.
// Input is injected at a window's client coordinates and handled by the loop as a
// desktop would deliver it (hit-testing, controls, WM_NCHITTEST, caption drags), so a
// test injects, runs the loop until idle and then looks at messages, state or pixels.
// Injection may come from any thread; the Run calls belong to the user-interface thread.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>

#include "platform/gui/types.h"

namespace platform::gui::headless {

void MouseMove(HWND window, int x, int y);
void MouseDown(HWND window, int x, int y);
void MouseUp(HWND window, int x, int y);
void Click(HWND window, int x, int y);  // move, press, release at one point
void MouseLeave(HWND window);
void Wheel(HWND window, int x, int y, int delta);  // WHEEL_DELTA per notch, up positive
void Key(HWND window, WPARAM virtualKey);
void Close(HWND window);  // the desktop's close request (WM_CLOSE)

// Handles everything that is ready now; true when anything was done.
bool RunUntilIdle();
// Runs the loop (timers included) for the given time.
void RunFor(int milliseconds);
// Runs the loop until the condition holds or the time is up; gives the condition.
bool RunUntil(const std::function<bool()>& condition, int timeoutMs);
// Cross-thread sends waiting for the user-interface thread.
int PendingSendCount();
// Whether PostQuitMessage was called and its code (the loop leaves it pending).
bool QuitRequested(int* exitCode);

// The window's picture after painting what is pending; owned by the window.
cairo_surface_t* Surface(HWND window);
// 0xAARRGGBB of a client pixel (0 outside).
uint32_t PixelAt(HWND window, int x, int y);
bool WritePng(HWND window, const std::string& path);

// How often FlashWindow reached the window (from this process or another instance).
int FlashCount(HWND window);
bool IsTopmost(HWND window);
// The single monitor of the headless desktop (default 1920 x 1080, work area without a
// 40-pixel panel at the bottom).
void SetMonitor(RECT monitor, RECT workArea);

}  // namespace platform::gui::headless
