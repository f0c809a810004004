// A first instance for the single-instance tests: takes the named mutex, optionally
// opens a window of the program's class, says "ready" and serves until its window is
// flashed or its input closes; then prints "flashed <count>".
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "platform/gui/headless.h"
#include "platform/gui/window.h"
#include "platform/process/instance.h"

using namespace platform::gui;

int main(int argc, char** argv) {
    if (argc != 3) return 64;
    const bool withWindow = std::strcmp(argv[1], "window") == 0;
    const std::string name = argv[2];
    if (!UseHeadlessHost()) return 3;
    const platform::NamedMutex mutex = platform::CreateNamedMutex(std::wstring(name.begin(), name.end()));
    if (!mutex.created || mutex.alreadyExisted) {
        std::printf("taken\n");
        return 2;
    }
    HWND window = nullptr;
    if (withWindow) {
        WNDCLASSEX cls;
        GetClassInfoEx(GetModuleHandle(nullptr), DialogClassName, &cls);
        cls.lpszClassName = L"NRVokDnsOpt";
        RegisterClassEx(&cls);
        window = CreateWindowEx(0, L"NRVokDnsOpt", L"Vok DNS优选", WS_POPUP, 0, 0, 660, 445, nullptr, 0,
                                GetModuleHandle(nullptr), nullptr);
        if (!window) return 4;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::atomic<bool> inputClosed{false};
    std::thread([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        inputClosed = true;
    }).detach();
    headless::RunUntil([&] { return inputClosed || (window && headless::FlashCount(window) > 0); }, 20000);
    std::printf("flashed %d\n", window ? headless::FlashCount(window) : 0);
    std::fflush(stdout);
    return 0;
}
