// An HTML page laid out in the game's own window: litehtml parses and lays
// it out, our fonts (platform::font) measure its text, and what it paints
// comes out as a list of filled boxes and text runs that the dialog
// presenter draws. No script of the page runs (litehtml has none), and the
// view reads nothing by itself: its owner hands it the page's text.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"

namespace platform::font {
class font_t;
}

namespace platform::html_view {

// The shared context of the pages: the master style sheet. Made once, off
// the page (its set-up may take a moment), and shared by every view.
class environment_t;
std::shared_ptr<environment_t> create_environment();

// What the page paints, in page pixels (before the zoom), in paint order.
struct box_t {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::uint32_t argb = 0;
};
struct text_run_t {
    std::int32_t x = 0, y = 0;  // the top-left of the run
    std::string utf8;
    std::uint32_t argb = 0;
    std::int32_t pixels = 16;  // the font's height
    std::u16string family;
    std::int32_t weight = 400;
    std::shared_ptr<const font::font_t> font;  // what measured it; null when no face was had
};
struct paint_t {
    std::vector<box_t> boxes;
    std::vector<text_run_t> texts;
};

struct link_t {
    std::string href;    // as the page wrote it
    std::string target;  // "_blank" asks for a new window
};

class view_t {
public:
    explicit view_t(std::shared_ptr<environment_t> environment);
    ~view_t();
    view_t(const view_t&) = delete;
    view_t& operator=(const view_t&) = delete;

    // Parses the page and lays it out for the view's width; false when
    // the text makes no document. The old page goes either way.
    bool load(std::string_view html, std::string_view base_url);
    bool loaded() const;
    // The view's area in page pixels (the area divided by the zoom): the
    // page is laid out again for its width.
    void set_size(std::int32_t width, std::int32_t height);
    // The body's background colour, set from outside the page (as a
    // browser's script would set document.body.style.backgroundColor).
    void set_body_background(std::uint32_t argb);
    std::optional<std::uint32_t> body_background() const;
    // What the page paints over its area.
    paint_t paint() const;
    // The paint drawn into an A8R8G8B8 picture of the view's size (the
    // area behind the page transparent), glyphs with their coverage.
    image::picture_t render() const;
    // The link under a page point.
    std::optional<link_t> link_at(std::int32_t x, std::int32_t y) const;
    // The laid-out page's size.
    std::int32_t content_width() const;
    std::int32_t content_height() const;

private:
    struct impl_t;
    std::unique_ptr<impl_t> impl_;
};

}  // namespace platform::html_view
