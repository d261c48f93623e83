// The device a graphics bench draws with: a hidden main window over the
// offscreen driver, its settings and data in a folder of its own under the
// temporary folder, and a windowed back buffer of the size asked for. Ends
// the program with a message when any of it cannot be made.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/d3d_application.h"
#include "app/main_window.h"
#include "app/shell_state.h"
#include "platform/registry.h"
#include "platform/window.h"

inline std::unique_ptr<platform::window::window_t> OpenBenchDevice(const std::string& bench, std::uint32_t width,
                                                                   std::uint32_t height) {
    const auto fail = [&](const char* what) {
        std::fprintf(stderr, "%s: %s\n", bench.c_str(), what);
        std::exit(1);
    };
    const auto home = std::filesystem::temp_directory_path() / ("h19_" + bench + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    platform::registry::set_store_file(home / "config" / "settings.json");
    platform::window::set_instance_folder(home / "config");
    if (!shell::D3DApplication::CreateD3D(false)) fail("no Direct3D object");
    auto window = shell::CreateMainWindow();
    if (!window) fail("no window");
    shell::Shell().main_window = window.get();
    MainWindowHandle = window.get();
    shell::PresentParameters() = shell::ShellPresentParameters(width, height, true, false);
    if (platform::gpu::failed(shell::D3DApp::SetDevice(&shell::PresentParameters(), platform::gpu::devtype::hal)))
        fail("no device");
    return window;
}
