// The debug overlay of a scene core: green text lines from registered
// suppliers at the bottom of the game viewport over a half-transparent black
// band. Hidden at start; holding the Applications key while typing the
// access word shows or hides it, and while shown the text display switches
// with 't' followed by "visible". The shell's typed-character buffer, the
// confirmation sounds and the font are reached through services the program
// installs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "olib/pre_shared.h"
#include "olib/shared_string.h"
#include "olib/update_v2.h"

namespace orvik::debug_overlay {

class supplier_t : public virtual virtual_t {
public:
    // Line `index` as a terminated wide string, or null when there is no
    // such line; the overlay asks for 0, 1, 2 … and stops at the first null.
    virtual const char16_t* line(std::int32_t index) = 0;
};

// A supplier of one line.
class single_supplier_t : public supplier_t {
public:
    single_supplier_t() = default;
    explicit single_supplier_t(shared_wstring_t text) : text(std::move(text)) {}
    const char16_t* line(std::int32_t index) override;

    shared_wstring_t text;
};

// The overlay's font: made on demand, drawing one line at a pixel.
class font_t {
public:
    virtual ~font_t() = default;
    virtual void draw(std::int32_t x, std::int32_t y, std::u16string_view text) = 0;
};

// What the overlay reaches outside the engine core comes through services:
// the typed characters from the shell's, its sounds from the sound service
// (volume factor 1.0) and its font from the font service (the dialog font's
// secondary face, 13 pixels, opaque green).

inline constexpr std::uint8_t applications_key = 0x5D;
inline constexpr std::string_view access_word = "quillmoss";
inline constexpr std::string_view display_word_tail = "visible";
inline constexpr std::int32_t line_height = 14;
inline constexpr std::uint32_t background_color = 0x80000000u;
inline constexpr std::uint32_t text_color = 0xFF00FF00u;
inline constexpr std::int32_t input_priority = -2147483647;
inline constexpr std::int32_t shown_draw_priority = 2147483647;

// True when the buffer ends with the word, letter case aside; a match
// empties the buffer.
bool match_typed(std::string& buffer, std::string_view word);
// The same test, leaving the buffer as it is.
bool ends_with_typed(const std::string& buffer, std::string_view word);

// A display that the controller switches.
class node_t : public virtual virtual_t {
public:
    virtual void show() {}
    virtual void hide() {}

    bool shown = false;
    bool enabled = true;
};

// The transformed, coloured vertex of the background quad (20 bytes).
struct vertex_t {
    float x, y, z, rhw;
    std::uint32_t color;
};
static_assert(sizeof(vertex_t) == 20);

class text_draw_t : public node_t, public draw::node_t {
public:
    text_draw_t(const std::shared_ptr<text_draw_t>& owner, draw::container_t* container);

    void show() override;
    void hide() override;
    void draw_sorted(const draw::state_t& state) override;
    // The band and the lines; the draw state plays no part.
    void draw();

    // Collects the live suppliers' non-empty lines in order, moves the
    // band's top edge for them and returns how many there are; 0 leaves the
    // height 0 and draws nothing.
    std::size_t collect_lines();

    draw::container_t* container = nullptr;
    std::int32_t height = 0;
    std::vector<std::weak_ptr<supplier_t>> suppliers;
    std::vector<const char16_t*> lines;
    std::shared_ptr<font_t> font;
    vertex_t background[4] {};
};

class implement_t : public inputter::node_t {
public:
    implement_t(const std::shared_ptr<implement_t>& owner, draw::container_t* container);

    void input(const inputter::state_t& state) override;
    // Ignores an empty pointer; drops the dead suppliers, then appends.
    void add_supplier(const std::weak_ptr<supplier_t>& supplier);

    std::shared_ptr<text_draw_t> text_display;
    text_draw_t* text_display_plain = nullptr;
    std::map<std::uint8_t, std::weak_ptr<debug_overlay::node_t>> displays;
    bool visible = false;

private:
    // Calls show or hide where a display's wanted state differs from its shown flag.
    static void apply(debug_overlay::node_t& display, bool wanted);
};

// The handle a scene core holds.
struct debug_t {
    std::shared_ptr<implement_t> implement;
    implement_t* plain = nullptr;
};

void make_implement(debug_t& handle, draw::container_t* container);

}  // namespace orvik::debug_overlay
