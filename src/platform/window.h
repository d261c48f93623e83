// The main window with its OpenGL 3.3 core context. Where no display is
// available it runs on SDL's offscreen driver, which still gives a real
// context (Mesa's software renderer), so headless runs draw for real.
#pragma once

#include <memory>
#include <string>

namespace platform::window {

struct options_t {
    std::string title = "halvorine";
    int width = 1280;
    int height = 720;
    bool vsync = true;
};

class main_window_t {
public:
    // Opens the window and makes its context current; nullptr with a
    // readable reason when the window or the context cannot be made.
    static std::unique_ptr<main_window_t> open(const options_t& options, std::string& error);
    ~main_window_t();
    main_window_t(const main_window_t&) = delete;
    main_window_t& operator=(const main_window_t&) = delete;

    // Handles the waiting events; false once the window was asked to close.
    bool pump_events();
    void clear(float r, float g, float b, float a);
    void present();

    bool headless() const { return headless_; }
    const std::string& video_driver() const { return driver_; }
    int width() const;
    int height() const;

private:
    main_window_t() = default;
    void* window_ = nullptr;   // SDL_Window
    void* context_ = nullptr;  // SDL_GLContext
    bool headless_ = false;
    bool closing_ = false;
    std::string driver_;
};

}  // namespace platform::window
