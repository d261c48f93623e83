/*
 * Lays out HTML with litehtml and turns the result into plain coloured boxes and text runs, which
 * can then be drawn into a pixel buffer. Loading a page parses it against a shared style context
 * and lays it out at the current size; litehtml calls back into the container for fonts, text
 * widths and view size. Painting passes a paint_t through litehtml's opaque drawing handle, and
 * the draw callbacks append to it. Rendering replays that list, boxes first and text after. Link
 * lookup and content size read the same laid-out document, so they have nothing to report until a
 * load succeeds.
 */
#include "platform/html_view.h"

#include <litehtml/litehtml.h>

#include <algorithm>
#include <cctype>

#include "platform/font.h"
#include "platform/text.h"

namespace platform::html_view {

namespace {

constexpr std::int32_t default_font_pixels = 16;
constexpr const char* default_font_name = "sans-serif";

// What every page starts from: the block elements, the headings, the
// lists and the links. A page's own styles follow.
constexpr const char* master_css = R"(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6,
noframes, ol, p, ul, center, dir, hr, menu, pre, header, footer, section, article, nav, main { display: block; }
head, script, style, title, link, meta, noscript { display: none; }
li { display: list-item; }
body { margin: 8px; }
p, blockquote, ul, ol, dl, h1, h2, h3, h4, h5, h6, pre { margin-top: 1em; margin-bottom: 1em; }
h1 { font-size: 2em; font-weight: bold; } h2 { font-size: 1.5em; font-weight: bold; }
h3 { font-size: 1.17em; font-weight: bold; } h4, h5, h6 { font-weight: bold; }
b, strong, th { font-weight: bold; } i, em { font-style: italic; }
ul, ol { padding-left: 40px; } ul { list-style-type: disc; } ol { list-style-type: decimal; }
a { color: #0000ee; text-decoration: underline; cursor: pointer; }
table { display: table; border-spacing: 2px; } tr { display: table-row; } thead { display: table-header-group; }
tbody { display: table-row-group; } td, th { display: table-cell; padding: 1px; }
img { display: inline-block; } br { display: block; }
center { text-align: center; }
)";

// Packs a colour as 0xAARRGGBB, the order that blend() unpacks: opaque red becomes 0xFFFF0000.
std::uint32_t argb_of(const litehtml::web_color& c) {
    return std::uint32_t(c.alpha) << 24 | std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
}

// Takes only the first name of a CSS family list, without quotes or outer spaces: `"Open Sans",
// serif` gives `Open Sans`. A null list gives an empty name.
std::u16string first_family(const char* faces) {
    std::string list = faces ? faces : "";
    std::string face = list.substr(0, list.find(','));
    // Quotes go before the trimming, so spaces just inside the quotes are trimmed too.
    face.erase(std::remove(face.begin(), face.end(), '"'), face.end());
    face.erase(std::remove(face.begin(), face.end(), '\''), face.end());
    while (!face.empty() && std::isspace(static_cast<unsigned char>(face.front()))) face.erase(face.begin());
    while (!face.empty() && std::isspace(static_cast<unsigned char>(face.back()))) face.pop_back();
    return text::utf8_to_utf16(face);
}

}  // namespace

// Holds the litehtml context with the master style sheet loaded once, so that several views can
// share it instead of each parsing the sheet again.
class environment_t {
public:
    environment_t() { context.load_master_stylesheet(master_css); }
    litehtml::context context;
};

std::shared_ptr<environment_t> create_environment() { return std::make_shared<environment_t>(); }

// The container litehtml calls back into, and also the whole state of a view. Documents keep a raw
// pointer to it and to the environment's context, so both have to outlive the document.
struct view_t::impl_t final : litehtml::document_container {
    struct open_font_t {
        std::shared_ptr<font::font_t> font;
        std::u16string family;
        std::int32_t pixels = default_font_pixels, weight = 400;
    };

    // Declared before the document so that it is destroyed after it: members go in reverse order,
    // and the document refers to the context in here.
    std::shared_ptr<environment_t> environment;
    litehtml::document::ptr document;
    // Entries are only appended while a page lives, since a handle is a position in this list;
    // removing one would shift the handles after it.
    std::vector<open_font_t> fonts;  // by handle - 1
    std::int32_t width = 640, height = 480;
    // Unset means the page's own root background is used; a set value replaces it, even when that
    // value is 0.
    std::optional<std::uint32_t> body_background;
    std::string base_url;

    // Handle 1 is fonts[0]; 0 and anything past the end give null. The pointer is good only until
    // the next create_font, which may move the list.
    const open_font_t* font_of(litehtml::uint_ptr handle) const {
        return handle > 0 && handle <= fonts.size() ? &fonts[handle - 1] : nullptr;
    }

    // Opens a font for litehtml and returns its handle. An entry is added even if opening fails,
    // so the size, family and weight still reach the text runs and text_width can estimate from
    // the size.
    litehtml::uint_ptr create_font(const litehtml::tchar_t* face, int size, int weight, litehtml::font_style italic,
                                   unsigned int, litehtml::font_metrics* fm) override {
        open_font_t open;
        open.family = first_family(face);
        open.pixels = size > 0 ? size : default_font_pixels;
        open.weight = weight;
        font::description_t d;
        // The two generic names are passed on as an empty family, while open.family keeps the name
        // the page asked for.
        d.family = open.family == u"sans-serif" || open.family == u"serif" ? std::u16string() : open.family;
        d.height = -open.pixels;
        d.weight = weight;
        d.italic = italic == litehtml::fontStyleItalic;
        if (font::font_t::open(d, open.font) != font::status_t::ok) open.font.reset();
        if (fm) {
            if (open.font) {
                const font::text_metrics_t& m = open.font->metrics();
                fm->ascent = m.ascent;
                fm->descent = m.descent;
                fm->height = m.height;
            } else {
                // Without a font the metrics are made up from the size: 16 pixels give an ascent
                // of 16 * 4 / 5 = 12, a descent of 4 and a height of 16. Taking the descent as the
                // remainder keeps the two adding up to the height.
                fm->ascent = open.pixels * 4 / 5;
                fm->descent = open.pixels - fm->ascent;
                fm->height = open.pixels;
            }
            fm->x_height = fm->ascent / 2;
            fm->draw_spaces = false;
        }
        fonts.push_back(std::move(open));
        // The size after the push is the new entry's index plus one, so the first font gets 1 and
        // 0 is never handed out.
        return fonts.size();
    }
    // Does nothing because the font list is emptied as a whole when the next page loads.
    void delete_font(litehtml::uint_ptr) override {}
    // Adds up the same per-glyph advance that render() moves its pen by, so the laid-out width
    // matches the drawn text.
    int text_width(const litehtml::tchar_t* utf8, litehtml::uint_ptr handle) override {
        const open_font_t* open = font_of(handle);
        const std::u16string text = text::utf8_to_utf16(utf8 ? utf8 : "");
        // With no usable font each UTF-16 unit counts as half the pixel size: five letters at 16
        // pixels are 5 * 16 / 2 = 40 wide.
        if (!open || !open->font) return static_cast<int>(text.size()) * (open ? open->pixels : default_font_pixels) / 2;
        int total = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char32_t c = text[i];
            // Joins a surrogate pair into one code point and steps over its second half: D83D DE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            font::glyph_metrics_t m;
            if (open->font->glyph_metrics(c, m) == font::status_t::ok) total += m.cell_inc_x;
        }
        return total;
    }
    // Records the run instead of drawing it. The run shares ownership of the font, so a paint_t
    // stays usable after another page has been loaded.
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* utf8, litehtml::uint_ptr handle,
                   litehtml::web_color color, const litehtml::position& pos) override {
        auto* out = reinterpret_cast<paint_t*>(hdc);
        const open_font_t* open = font_of(handle);
        text_run_t run;
        run.x = pos.x;
        run.y = pos.y;
        run.utf8 = utf8 ? utf8 : "";
        run.argb = argb_of(color);
        if (open) {
            run.pixels = open->pixels;
            run.family = open->family;
            run.weight = open->weight;
            run.font = open->font;
        }
        out->texts.push_back(std::move(run));
    }
    // Assumes 96 pixels and 72 points to the inch, in line with the resolution in
    // get_media_features: 12 points are 16 pixels, and 10 points round down to 13.
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return default_font_pixels; }
    const litehtml::tchar_t* get_default_font_name() const override { return default_font_name; }
    // A marker becomes a filled rectangle over its position, whatever its type.
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override {
        reinterpret_cast<paint_t*>(hdc)->boxes.push_back(
            {marker.pos.x, marker.pos.y, marker.pos.width, marker.pos.height, argb_of(marker.color)});
    }
    // Pictures of a page are not shown: it is laid out as if each had no size.
    void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
    void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& size) override {
        size.width = size.height = 0;
    }
    // Only the background colour is recorded. The root's box is widened to the whole view, so the
    // colour also covers the area beyond a short page.
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
        std::uint32_t argb = argb_of(bg.color);
        if (bg.is_root && body_background) argb = *body_background;
        // A fully transparent colour adds no box; this is tested after the override, which may
        // itself be transparent.
        if ((argb >> 24) == 0) return;
        const litehtml::position& box = bg.is_root ? litehtml::position(0, 0, width, height) : bg.clip_box;
        reinterpret_cast<paint_t*>(hdc)->boxes.push_back({box.x, box.y, box.width, box.height, argb});
    }
    // Each visible side becomes a filled box inside the border rectangle. With y 10, height 50 and
    // a bottom width of 2, the bottom side starts at 58. Sides overlap at the corners, where the
    // later left and right boxes cover the top and bottom ones.
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p, bool) override {
        auto* out = reinterpret_cast<paint_t*>(hdc);
        const auto side = [out](const litehtml::border& border, std::int32_t x, std::int32_t y, std::int32_t w,
                                std::int32_t h) {
            if (border.width <= 0 || border.style == litehtml::border_style_none ||
                border.style == litehtml::border_style_hidden)
                return;
            out->boxes.push_back({x, y, w, h, argb_of(border.color)});
        };
        side(b.top, p.x, p.y, p.width, b.top.width);
        side(b.bottom, p.x, p.bottom() - b.bottom.width, p.width, b.bottom.width);
        side(b.left, p.x, p.y, b.left.width, p.height);
        side(b.right, p.right() - b.right.width, p.y, b.right.width, p.height);
    }
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t* url) override { base_url = url ? url : ""; }
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t*) override {}
    // Works byte by byte on UTF-8. The cast to unsigned char is needed because toupper and tolower
    // don't accept negative values, which bytes above 0x7F would be where char is signed.
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
        if (tt == litehtml::text_transform_uppercase)
            for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (tt == litehtml::text_transform_lowercase)
            for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Style sheets the page links to are not read: only its own styles count.
    void import_css(litehtml::tstring& text, const litehtml::tstring&, litehtml::tstring&) override { text.clear(); }
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
    void del_clip() override {}
    void get_client_rect(litehtml::position& client) const override { client = litehtml::position(0, 0, width, height); }
    // Null tells litehtml to create its own element for the tag.
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override {
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = width;
        media.height = media.device_height = height;
        media.color = 8;
        media.monochrome = 0;
        media.color_index = 256;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "en";
        culture.clear();
    }

    // Has to run again whenever the document or the width changes. Without a document it does
    // nothing, so the size may be set before a page is loaded.
    void layout() {
        if (document) document->render(std::max(width, 1));
    }
};

// A null environment gives the view one of its own.
view_t::view_t(std::shared_ptr<environment_t> environment) : impl_(std::make_unique<impl_t>()) {
    impl_->environment = environment ? std::move(environment) : create_environment();
}

view_t::~view_t() = default;

// Replaces the current page. On failure the old page is gone as well, and the view is left without
// a document.
bool view_t::load(std::string_view html, std::string_view base_url) {
    // The document goes before the fonts because its elements hold handles into that list.
    impl_->document.reset();
    impl_->fonts.clear();
    impl_->base_url = std::string(base_url);
    // The copy supplies the terminating zero that createFromUTF8 needs and a string_view doesn't
    // promise.
    const std::string text(html);
    impl_->document = litehtml::document::createFromUTF8(text.c_str(), impl_.get(), &impl_->environment->context);
    if (!impl_->document || !impl_->document->root()) {
        impl_->document.reset();
        return false;
    }
    impl_->layout();
    return true;
}

bool view_t::loaded() const { return impl_->document != nullptr; }

// Sizes below 1 are raised to 1, and a loaded page is laid out again at once.
void view_t::set_size(std::int32_t width, std::int32_t height) {
    impl_->width = std::max(width, 1);
    impl_->height = std::max(height, 1);
    impl_->layout();
}

// Needs no new layout, as the colour is only read while painting.
void view_t::set_body_background(std::uint32_t argb) { impl_->body_background = argb; }

std::optional<std::uint32_t> view_t::body_background() const { return impl_->body_background; }

paint_t view_t::paint() const {
    paint_t out;
    // The area behind the page: the body's colour when one was set.
    if (impl_->body_background) out.boxes.push_back({0, 0, impl_->width, impl_->height, *impl_->body_background});
    if (impl_->document) {
        const litehtml::position clip(0, 0, impl_->width, impl_->height);
        // The address of the local list travels as the drawing handle, and the draw callbacks cast
        // it back to paint_t. It is valid only during this call.
        impl_->document->draw(reinterpret_cast<litehtml::uint_ptr>(&out), 0, 0, &clip);
    }
    return out;
}

// Draws the painted list into a new picture of the view's size. All boxes are laid down before any
// text.
image::picture_t view_t::render() const {
    image::picture_t picture = image::picture_t::make(static_cast<std::uint32_t>(impl_->width),
                                                      static_cast<std::uint32_t>(impl_->height), gpu::fmt::a8r8g8b8);
    // Mixes one pixel over what is there. Points outside the picture are dropped here, so boxes
    // and glyphs may hang over the edges without checks of their own.
    const auto blend = [&picture](std::int32_t x, std::int32_t y, std::uint32_t argb, std::uint32_t alpha) {
        if (x < 0 || y < 0 || x >= std::int32_t(picture.width) || y >= std::int32_t(picture.height)) return;
        // The pitch counts bytes, so the row is found on the byte pointer before the cast, and x
        // is then added in pixels.
        auto* px = reinterpret_cast<std::uint32_t*>(picture.pixels.data() + std::size_t(y) * picture.pitch) + x;
        // Coverage and the colour's own alpha multiply: opaque black at 128 over white gives a =
        // 128 and inv = 127, so each channel becomes 255 * 127 / 255 = 127.
        const std::uint32_t a = alpha * (argb >> 24) / 255, inv = 255 - a;
        const auto mix = [&](int shift) {
            return ((((argb >> shift) & 0xFF) * a + ((*px >> shift) & 0xFF) * inv) / 255) << shift;
        };
        const std::uint32_t out_alpha = std::min<std::uint32_t>(255, a + ((*px >> 24) & 0xFF) * inv / 255);
        *px = out_alpha << 24 | mix(16) | mix(8) | mix(0);
    };
    const paint_t painted = paint();
    for (const box_t& box : painted.boxes)
        for (std::int32_t y = box.y; y < box.y + box.height; ++y)
            for (std::int32_t x = box.x; x < box.x + box.width; ++x) blend(x, y, box.argb, 255);
    for (const text_run_t& run : painted.texts) {
        // Runs whose font could not be opened take up space in the layout but leave no pixels.
        if (!run.font) continue;
        // A run's y is the top of its line of text, while glyphs are placed from the baseline, one
        // ascent lower.
        const std::int32_t baseline = run.y + run.font->metrics().ascent;
        std::int32_t pen = run.x;
        const std::u16string text = text::utf8_to_utf16(run.utf8);
        for (std::size_t i = 0; i < text.size(); ++i) {
            char32_t c = text[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            font::glyph_t glyph;
            // A glyph that fails is left out and the pen stays where it is.
            if (run.font->rasterise(c, glyph) != font::status_t::ok) continue;
            const font::glyph_metrics_t& m = glyph.metrics;
            for (std::uint32_t gy = 0; gy < m.black_box_y; ++gy)
                for (std::uint32_t gx = 0; gx < m.black_box_x; ++gx) {
                    const std::uint8_t coverage = glyph.coverage[gy * m.black_box_x + gx];
                    // Scales the font's coverage range to the 0 to 255 that blend() expects; empty
                    // pixels are skipped.
                    if (coverage)
                        blend(pen + m.origin_x + std::int32_t(gx), baseline - m.origin_y + std::int32_t(gy), run.argb,
                              coverage * 255u / font::coverage_max);
                }
            pen += m.cell_inc_x;
        }
    }
    return picture;
}

// Finds the link under a point by walking from the innermost element outwards, so a hit on bold
// text inside a link still finds the link. Anchors without an href are passed over. The href is
// returned as written in the page, not joined to the base address, and a missing target comes back
// empty.
std::optional<link_t> view_t::link_at(std::int32_t x, std::int32_t y) const {
    if (!impl_->document) return std::nullopt;
    // The point is given twice, as page and as view coordinates, because the page is drawn at
    // offset 0, 0 and the two are the same.
    for (litehtml::element::ptr el = impl_->document->root()->get_element_by_point(x, y, x, y); el; el = el->parent()) {
        const char* tag = el->get_tagName();
        if (tag && std::string_view(tag) == "a" && el->get_attr("href")) {
            link_t link;
            link.href = el->get_attr("href");
            link.target = el->get_attr("target", "");
            return link;
        }
        if (!el->have_parent()) break;
    }
    return std::nullopt;
}

// Both sizes come from the last layout and can exceed the view's; without a page they are 0.
std::int32_t view_t::content_width() const { return impl_->document ? impl_->document->width() : 0; }
std::int32_t view_t::content_height() const { return impl_->document ? impl_->document->height() : 0; }

}  // namespace platform::html_view
