#include "platform/window.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>

namespace platform::window {

namespace {

bool display_available() {
    const char* forced = std::getenv("SDL_VIDEODRIVER");
    if (forced && *forced) return std::string(forced) != "offscreen";
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

bool init_video(std::string& error) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (!display_available()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    // A display that is named but cannot be reached: fall back to offscreen.
    std::string first = SDL_GetError();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    error = "cannot start the video system: " + first + "; offscreen: " + SDL_GetError();
    return false;
}

}  // namespace

std::unique_ptr<main_window_t> main_window_t::open(const options_t& options, std::string& error) {
    if (!init_video(error)) return nullptr;
    std::unique_ptr<main_window_t> w(new main_window_t());
    const char* driver = SDL_GetCurrentVideoDriver();
    w->driver_ = driver ? driver : "";
    w->headless_ = w->driver_ == "offscreen";

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          options.width, options.height, flags);
    if (!window) {
        error = std::string("cannot create the main window: ") + SDL_GetError();
        return nullptr;
    }
    w->window_ = window;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        error = std::string("cannot create an OpenGL 3.3 core context: ") + SDL_GetError();
        return nullptr;
    }
    w->context_ = context;
    if (epoxy_gl_version() < 33) {
        error = "the OpenGL context is older than 3.3";
        return nullptr;
    }
    SDL_GL_SetSwapInterval(options.vsync && !w->headless_ ? 1 : 0);
    return w;
}

main_window_t::~main_window_t() {
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool main_window_t::pump_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) closing_ = true;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) closing_ = true;
    }
    return !closing_;
}

void main_window_t::clear(float r, float g, float b, float a) {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), &dw, &dh);
    glViewport(0, 0, dw, dh);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void main_window_t::present() { SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_)); }

int main_window_t::width() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(window_), &w, &h);
    return w;
}

int main_window_t::height() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(window_), &w, &h);
    return h;
}

}  // namespace platform::window
