/*
 * Draws framed text boxes whose tail points at an anchor, and keeps a list of the live ones.
 * CreateBalloon constructs a balloon, which lists itself; Init then loads the frame picture, takes
 * a font, cleans the text, sizes the box and has Place move it to the anchor. Draw marks the
 * balloon as drawn, and DrawAllBalloons passes over marked ones, so in each frame
 * ClearBalloonDrawnFlags must run before the owners draw and DrawAllBalloons after them.
 */
#include "ui/widget/balloon.h"

#include <algorithm>
#include <cstdlib>

#include "app/shell_state.h"
#include "files/file_names.h"
#include "olib/device_guards.h"
#include "olib/shell_services.h"

namespace ui {

namespace gpu = platform::gpu;
using orvik::graphic::render_state_guard_t;
using orvik::graphic::sampler_state_guard_t;

namespace {

// Not owning: a balloon leaves it in DeleteBalloon. Never destroyed, so
// that an owner that lives until exit may still delete its balloon.
std::list<CBalloon*>& balloon_list() {
    static auto* list = new std::list<CBalloon*>;
    return *list;
}

// The image file-name table ("bmp\", ".png", then ".jpg").
constexpr std::int32_t image_table = 17;
constexpr std::int32_t bold_weight = 700;
constexpr std::uint32_t black = 0xFF000000u;

// The font's own pixel height, or the asked one while it has no glyph object.
std::int32_t pixel_height(const graphics::D3DFont* font, std::int32_t asked) {
    if (font != nullptr && font->shared) return std::abs(font->shared->description.font.lfHeight);
    return std::abs(asked);
}

// One line: a black drop shadow under any other colour, the line, and the
// line again at a quarter of its alpha.
void draw_text_line(graphics::D3DFont& font, std::int32_t x, std::int32_t y, std::u16string_view text,
                    std::uint32_t c) {
    font.pending_color = 0;  // the line's colour, not one left by another user of the font
    if (c != black) {
        font.default_color = black;
        (void)font.Draw(x + 1, y + 1, text);
    }
    font.default_color = c;
    (void)font.Draw(x, y, text);
    // An alpha below 4 has no quarter left to draw. The shift by 26 keeps the alpha's top six
    // bits: 0xFF becomes 0x3F, so black is drawn again as 0x3F000000.
    if (c >= 0x04000000u) {
        font.default_color = (c & 0x00FFFFFFu) | ((c >> 26) << 24);
        (void)font.Draw(x, y, text);
    }
}

void draw_piece(graphics::D3DTexture* texture, float sl, float st, float sr, float sb, std::int32_t dl,
                std::int32_t dt, std::int32_t dr, std::int32_t db, std::uint32_t colour) {
    const graphics::float_rect_t source{sl, st, sr, sb};
    const graphics::float_rect_t destination{float(dl), float(dt), float(dr), float(db)};
    (void)graphics::DrawTextureQuad(texture, destination, &source, colour, 0.0f);
}

}  // namespace

// Listed before Init has run, so a failed creation must go through DeleteBalloon as well. Serials
// start at 1 and a deletion does not free its number.
CBalloon::CBalloon() {
    static std::uint32_t constructed = 0;
    serial = ++constructed;
    balloon_list().push_back(this);
}

// Does not touch the list: a balloon deleted other than through DeleteBalloon would leave a
// dangling pointer there for the frame loops.
CBalloon::~CBalloon() = default;

const std::list<CBalloon*>& BalloonList() { return balloon_list(); }

// Null is ignored. Removing the entry invalidates an iterator standing on it, so a loop over
// BalloonList must step on before it deletes.
void DeleteBalloon(CBalloon* balloon) {
    if (balloon == nullptr) return;
    balloon->frame.reset();
    balloon->font.reset();
    balloon->body.clear();
    balloon_list().remove(balloon);
    delete balloon;
}

// Null comes back when the frame picture cannot be loaded; a missing font or empty text still
// gives a balloon. The caller ends it with DeleteBalloon.
CBalloon* CreateBalloon(std::int32_t x, std::int32_t y, const char16_t* text, const graphics::D3DFontDesc* font,
                        std::uint32_t flags) {
    auto* balloon = new CBalloon();
    if (!balloon->Init(x, y, text, font, flags)) {
        DeleteBalloon(balloon);
        return nullptr;
    }
    return balloon;
}

// Turns CR LF pairs and, unless BALLOON_NO_SLASH_BREAK is set, slashes into single newlines, the
// character Draw splits at: "A/B" becomes two lines, or stays one with the flag. Empty text gives
// no value.
std::optional<std::u16string> NormalizeBalloonText(std::u16string_view text, std::uint32_t flags) {
    if (text.empty()) return std::nullopt;
    const bool slash_breaks = (flags & BALLOON_NO_SLASH_BREAK) == 0;
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // The pair is taken together so that it makes one break and not two. A lone carriage
        // return, even at the very end, is copied unchanged.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out.push_back(u'\n');
            ++i;
        } else if (c == u'\n' || (c == u'/' && slash_breaks)) {
            out.push_back(u'\n');
        } else {
            out.push_back(c);
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// The frame picture's cells come from the texture surface, not the picture
// inside it, so a padded texture still cuts on its own grid.
std::int32_t CBalloon::quarter_width() const {
    // The surface is cut into four by four cells. The division rounds down: a surface 66 wide has
    // cells of 16 and its last two columns go unused.
    return frame ? static_cast<std::int32_t>(frame->level_width) / 4 : 0;
}

std::int32_t CBalloon::quarter_height() const {
    return frame ? static_cast<std::int32_t>(frame->level_height) / 4 : 0;
}

bool CBalloon::LoadFrame() {
    const char16_t* path = CreateFileName(DataFileNames, image_table, balloon_picture);
    if (path == nullptr || *path == 0) return false;
    graphics::D3DTexture* loaded = nullptr;
    if (gpu::failed(graphics::LoadTexture(path, &loaded, 0, 0, gpu::fmt::unknown, gpu::pool::managed)) ||
        loaded == nullptr)
        return false;
    frame = graphics::TakeTexture(loaded);
    return true;
}

bool CBalloon::Init(std::int32_t x, std::int32_t y, const char16_t* text, const graphics::D3DFontDesc* font_desc,
                    std::uint32_t flags_) {
    if (!LoadFrame()) return false;

    graphics::D3DFontDesc desc;
    if (font_desc != nullptr) {
        desc = *font_desc;
    } else {
        const shell::shell_state_t& s = shell::Shell();
        const UiText::font_desc_t& interface_font = UiText::interface_font()[0];
        desc.font = interface_font.logfont;
        desc.flags = static_cast<std::uint32_t>(interface_font.flags);
        desc.scale = interface_font.scale;
        desc.font.lfHeight = s.base_text_height;
        desc.font.lfWeight = bold_weight;
    }
    graphics::D3DFont* acquired = nullptr;
    (void)graphics::D3DFont::Acquire(desc, &acquired, 0);
    font = graphics::ShareFont(acquired);

    if (text != nullptr && *text != 0) body = NormalizeBalloonText(text, flags_).value_or(std::u16string());
    anchor_x = x;
    anchor_y = y;
    flags = flags_;

    std::int32_t width = 0, lines = 1;
    if (font && !body.empty()) width = font->MeasureText(body, &lines).cx;
    lines = std::max(lines, 1);
    const std::int32_t h = pixel_height(font.get(), desc.font.lfHeight);
    line_height = h * 120 / 100;
    rect = {0, 0, width + 2 * quarter_width(), lines * line_height - h * 20 / 100 + 2 * quarter_height()};
    Place();
    return true;
}

// Needs rect at the origin, as Init leaves it, because right and bottom are read as width and
// height. A second call on a placed box would take its position for its size.
void CBalloon::Place() {
    const std::int32_t w = rect.right;
    const std::int32_t h = rect.bottom;
    const std::int32_t qh = quarter_height();
    const std::int32_t dx = anchor_x - w / 2;
    std::int32_t dy = 0;
    if ((flags & BALLOON_CENTER_Y) != 0) {
        dy = anchor_y - h / 2;
    } else {
        // No room above the anchor: the box goes one line below it.
        const std::int32_t d = anchor_y < h ? line_height + qh : -h;
        // With the tail shown, cells of 16 and a box 76 high, an anchor at 300 gives a top of 300
        // - 76 - 16 = 208 and a bottom of 284, one cell above the anchor. An anchor at 50 has no
        // room above, and with a line_height of 24 the top becomes 50 + 40 - 16 = 74.
        dy = anchor_y + d + (tail_hidden != 0 ? qh : -qh);
    }
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
}

std::int32_t CBalloon::Draw() {
    flags |= BALLOON_DRAWN;
    // The frame's states last for this draw only: the pass that called us
    // finds its sampler and blend states as it left them.
    sampler_state_guard_t address_u(0, gpu::samp::addressu, gpu::taddress::wrap);
    sampler_state_guard_t address_v(0, gpu::samp::addressv, gpu::taddress::wrap);
    sampler_state_guard_t min_filter(0, gpu::samp::minfilter, gpu::texf::point);
    sampler_state_guard_t mag_filter(0, gpu::samp::magfilter, gpu::texf::point);
    render_state_guard_t blending(gpu::rs::alphablendenable, 1);
    render_state_guard_t source_blend(gpu::rs::srcblend, gpu::blend::srcalpha);
    render_state_guard_t destination_blend(gpu::rs::destblend, gpu::blend::invsrcalpha);

    // Fitting to the screen moves rect itself. The placed position is put back at the end, so the
    // next draw fits from there and shifts do not add up.
    const balloon_rect_t kept = rect;
    if ((flags & BALLOON_NO_CLAMP) == 0) {
        // Left before right and top before bottom: a box larger than the
        // screen ends at its right and bottom edges.
        const game_viewport_t& screen = GameViewportRect;
        auto shift_x = [&](std::int32_t d) { rect.left += d, rect.right += d; };
        auto shift_y = [&](std::int32_t d) { rect.top += d, rect.bottom += d; };
        if (rect.left < screen.left) shift_x(screen.left - rect.left);
        if (rect.right > screen.right) shift_x(screen.right - rect.right);
        if (rect.top < screen.top) shift_y(screen.top - rect.top);
        if (rect.bottom > screen.bottom) shift_y(screen.bottom - rect.bottom);
    }

    const std::int32_t qw = quarter_width(), qh = quarter_height();
    const float fw = float(qw), fh = float(qh);
    graphics::D3DTexture* texture = frame.get();
    const std::int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    // Without its picture a balloon is its text alone: an untextured centre
    // piece would paint the whole box.
    if ((flags & BALLOON_NO_FRAME) == 0 && texture != nullptr) {
        // Nine pieces come from the first three columns and rows of cells: corners keep their
        // size, edges stretch along one axis, the centre along both. The colour tints the frame
        // and tail, not the text.
        const std::uint32_t c = color;
        draw_piece(texture, 0, 0, fw, fh, l, t, l + qw, t + qh, c);
        draw_piece(texture, 2 * fw, 0, 3 * fw, fh, r - qw, t, r, t + qh, c);
        draw_piece(texture, 2 * fw, 2 * fh, 3 * fw, 3 * fh, r - qw, b - qh, r, b, c);
        draw_piece(texture, 0, 2 * fh, fw, 3 * fh, l, b - qh, l + qw, b, c);
        draw_piece(texture, fw, 0, 2 * fw, fh, l + qw, t, r - qw, t + qh, c);
        draw_piece(texture, fw, 2 * fh, 2 * fw, 3 * fh, l + qw, b - qh, r - qw, b, c);
        draw_piece(texture, 0, fh, fw, 2 * fh, l, t + qh, l + qw, b - qh, c);
        draw_piece(texture, 2 * fw, fh, 3 * fw, 2 * fh, r - qw, t + qh, r, b - qh, c);
        draw_piece(texture, fw, fh, 2 * fw, 2 * fh, l + qw, t + qh, r - qw, b - qh, c);
        if (tail_hidden == 0) {
            // BALLOON_TAIL_UP wins over BALLOON_TAIL_DOWN. With neither, the tail points up when
            // the anchor lies above the box as fitted to the screen.
            const bool up = (flags & BALLOON_TAIL_UP) != 0 || ((flags & BALLOON_TAIL_DOWN) == 0 && anchor_y < t);
            // Measured from the anchor and not the box, so the tail stays on the anchor when the
            // box was shifted sideways.
            const std::int32_t left = anchor_x - qw / 2;
            // The tail is two cells high and a downward one starts inside the box: with the bottom
            // at 284 and cells of 16 it runs from 268 to 300.
            const std::int32_t top = up ? t - qh - 1 : b - qh;
            // Pointing up, the picture's downward tail is read bottom to top.
            const float source_top = up ? 2 * fh : 0, source_bottom = up ? 0 : 2 * fh;
            draw_piece(texture, 3 * fw, source_top, 4 * fw, source_bottom, left, top, left + qw, top + 2 * qh, c);
        }
    }

    {
        render_state_guard_t z(gpu::rs::zenable, 0);
        render_state_guard_t z_write(gpu::rs::zwriteenable, 0);
        render_state_guard_t alpha_test(gpu::rs::alphatestenable, 1);
        render_state_guard_t alpha_function(gpu::rs::alphafunc, gpu::cmp::greater);
        render_state_guard_t alpha_reference(gpu::rs::alpharef, 0);
        // The frame's wrapping would let the edge of a glyph quad pick up texels from the opposite
        // side of its texture.
        sampler_state_guard_t clamp_u(0, gpu::samp::addressu, gpu::taddress::clamp);
        sampler_state_guard_t clamp_v(0, gpu::samp::addressv, gpu::taddress::clamp);
        if (font && !body.empty()) {
            std::int32_t y = t + qh;
            const std::int32_t x = l + qw;
            std::u16string_view rest = body;
            while (!rest.empty()) {
                const std::size_t end = std::min(rest.find(u'\n'), rest.size());
                const std::u16string_view line = rest.substr(0, end);
                // The last line has no newline, so end + 1 would be more than remove_prefix may
                // take. "AB\nCD" first loses three characters, then the remaining two.
                rest.remove_prefix(std::min(end + 1, rest.size()));
                if (line.empty()) continue;
                draw_text_line(*font, x, y, line, black);
                y += line_height;
            }
        }
    }
    rect = kept;
    return 1;
}

void ClearBalloonDrawnFlags() {
    for (CBalloon* balloon : balloon_list()) balloon->flags &= ~BALLOON_DRAWN;
}

// Draws in creation order. Draw marks each balloon, so a second call before the flags are cleared
// does not draw them again.
void DrawAllBalloons() {
    if (balloon_list().empty()) return;
    render_state_guard_t z(gpu::rs::zenable, 0);
    render_state_guard_t z_write(gpu::rs::zwriteenable, 1);
    render_state_guard_t z_function(gpu::rs::zfunc, gpu::cmp::lessequal);
    // Texels with zero alpha fail this test and so write no depth, although depth writing is on.
    render_state_guard_t alpha_test(gpu::rs::alphatestenable, 1);
    render_state_guard_t alpha_function(gpu::rs::alphafunc, gpu::cmp::greaterequal);
    render_state_guard_t alpha_reference(gpu::rs::alpharef, 1);
    sampler_state_guard_t min_filter(0, gpu::samp::minfilter, gpu::texf::point);
    sampler_state_guard_t mag_filter(0, gpu::samp::magfilter, gpu::texf::point);
    for (CBalloon* balloon : balloon_list())
        if ((balloon->flags & (BALLOON_DRAWN | BALLOON_OWNER_ONLY)) == 0) balloon->Draw();
}

}  // namespace ui
