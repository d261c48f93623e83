/*
 * Toggles and draws on-screen debug text. Input compares the tail of the typed characters with
 * command words and flips flags, from which apply decides whether a display is shown; showing
 * inserts it in the draw container. A draw gathers the suppliers' lines afresh, sizes the band
 * from their count, then paints band and text. Suppliers are held weakly, so their owners decide
 * how long they live, while the controller owns the text display.
 */
#include "olib/debug_overlay.h"

#include <algorithm>
#include <climits>

#include "olib/device_guards.h"
#include "olib/draw_state.h"
#include "olib/graphics_services.h"
#include "olib/shell_services.h"

namespace orvik::debug_overlay {

namespace gpu = platform::gpu;

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void play(std::u16string_view name) {
    SoundService->play_effect(name);
}

}  // namespace

bool ends_with_typed(const std::string& buffer, std::string_view word) {
    // The buffer ends at its first 0, as the shell's does once matched.
    const std::size_t length = std::min(buffer.size(), buffer.find('\0'));
    if (word.empty() || length < word.size()) return false;
    // With "abtvisible" and "visible", 10 - 7 gives 3, so the comparison covers the last seven
    // characters; the length check above keeps this unsigned subtraction from wrapping.
    const std::size_t start = length - word.size();
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(buffer[start + i]) != lower(word[i])) return false;
    return true;
}

bool match_typed(std::string& buffer, std::string_view word) {
    if (!ends_with_typed(buffer, word)) return false;
    buffer.clear();
    return true;
}

const char16_t* single_supplier_t::line(std::int32_t index) {
    if (index != 0 || text.empty()) return nullptr;
    return text.c_str();
}

text_draw_t::text_draw_t(const std::shared_ptr<text_draw_t>& owner, draw::container_t* container)
    : UpdateV2::node_t(owner), draw::node_t(owner), container(container) {
    // Pre-transformed coordinates address pixel centres, so the half-pixel shift puts the edges
    // between pixels: 0 to 1280 becomes -0.5 to 1279.5. The two upper corners come first, since
    // collect_lines moves exactly those.
    const auto& v = GameViewportRect;
    const float l = static_cast<float>(v.left) - 0.5f, t = static_cast<float>(v.top) - 0.5f;
    const float r = static_cast<float>(v.right) - 0.5f, b = static_cast<float>(v.bottom) - 0.5f;
    background[0] = {l, t, 0.0f, 1.0f, background_color};
    background[1] = {r, t, 0.0f, 1.0f, background_color};
    background[2] = {r, b, 0.0f, 1.0f, background_color};
    background[3] = {l, b, 0.0f, 1.0f, background_color};
}

void text_draw_t::show() {
    if (container) container->insert(*this);
    // Last of every draw node of the scene; the setters move the order
    // counter only when a value changes.
    set_priority(shown_draw_priority);
    set_depth(1.0f);
}

void text_draw_t::hide() {
    if (container) container->remove(this);
    // The lines go because they only borrow the suppliers' text; dropping the font makes the first
    // draw after the next show ask for it again.
    height = 0;
    lines.clear();
    font.reset();
}

std::size_t text_draw_t::collect_lines() {
    lines.clear();
    if (suppliers.empty()) {
        height = 0;
        return 0;
    }
    for (const auto& weak : suppliers) {
        const auto supplier = weak.lock();
        if (!supplier) continue;
        for (std::int32_t i = 0;; ++i) {
            // The pointer is borrowed and kept past the lock taken above, so the text must stay
            // unchanged until this draw has finished.
            const char16_t* text = supplier->line(i);
            if (!text) break;
            if (text[0] != 0) lines.push_back(text);
        }
    }
    if (lines.empty()) {
        height = 0;
        return 0;
    }
    // Signed: with more lines than fit the band's top goes above the
    // back buffer rather than wrapping to a large positive value.
    const double top = static_cast<double>(GameViewportRect.bottom) -
                       static_cast<double>(line_height) * static_cast<double>(lines.size()) - 1.5;
    // For a bottom of 720 and three lines this is 720 - 42 - 1.5 = 676.5, leaving one pixel row
    // above the topmost text at 678.
    background[0].y = background[1].y = static_cast<float>(top);
    return lines.size();
}

void text_draw_t::draw_sorted(const draw::state_t&) { draw(); }

void text_draw_t::draw() {
    const std::size_t n = collect_lines();
    if (n == 0) return;
    // Without a device only the band is skipped. The guards end with this block, so the earlier
    // texture and vertex format are back before the text is drawn.
    if (gpu::device_t* d = graphic::Device()) {
        graphic::texture_guard_t no_texture;
        graphic::fvf_guard_t format(gpu::fvf::xyzrhw | gpu::fvf::diffuse);
        d->draw_primitive_up(gpu::pt::trianglefan, 2, background, sizeof(vertex_t));
    }
    if (!font) {
        font = orvik::graphic::FontService->overlay_font();
        // The band stays; the font is tried again at the next draw.
        if (!font) return;
    }
    const std::int32_t x = GameViewportRect.left + 1;
    const std::int32_t bottom = GameViewportRect.bottom;
    // Lines stack upwards: with a bottom of 720 the first collected line is drawn at 706, the
    // second at 692.
    for (std::size_t i = 0; i < n; ++i)
        font->draw(x, bottom - line_height * static_cast<std::int32_t>(i + 1), lines[i]);
    // Reached only with a font, so until one is available height keeps its earlier value. The cap
    // keeps the narrowing cast in range.
    height = static_cast<std::int32_t>(std::min<std::size_t>(n * line_height, INT32_MAX));
}

implement_t::implement_t(const std::shared_ptr<implement_t>& owner, draw::container_t* container)
    : UpdateV2::node_t(owner),
      inputter::node_t(owner, input_priority),
      text_display(pre_shared::make_shared<text_draw_t>(container)),
      text_display_plain(text_display.get()) {
    // The map key doubles as the first letter of the display's command word, giving "tvisible".
    displays.emplace(static_cast<std::uint8_t>('t'), std::weak_ptr<debug_overlay::node_t>(text_display));
}

void implement_t::apply(debug_overlay::node_t& display, bool wanted) {
    if (wanted == display.shown) return;
    display.shown = wanted;
    if (wanted)
        display.show();
    else
        display.hide();
}

void implement_t::input(const inputter::state_t& state) {
    if (!state.foreground || !(DIApplication.keys[applications_key] & 0x80)) return;
    std::string* buffer = ShellService->typed_characters();
    if (!buffer) return;
    if (match_typed(*buffer, access_word)) {
        visible = !visible;
        // Each display's own enabled flag survives hiding: one switched off stays off when the
        // overlay returns.
        for (auto& [key, weak] : displays)
            if (auto display = weak.lock()) apply(*display, visible && display->enabled);
        play(visible ? u"se001" : u"se002");
    }
    if (!visible || !ends_with_typed(*buffer, display_word_tail)) return;
    std::shared_ptr<debug_overlay::node_t> matched;
    for (auto& [key, weak] : displays) {
        auto display = weak.lock();
        if (!display) continue;
        std::string word(display_word_tail.size() + 1, '_');
        word[0] = static_cast<char>(key);
        word.replace(1, display_word_tail.size(), display_word_tail);
        if (match_typed(*buffer, word)) {
            matched = std::move(display);
            break;
        }
    }
    if (!matched) {
        // No live display claimed the word; without clearing, the same tail would be looked up
        // again at the next input.
        buffer->clear();
        return;
    }
    matched->enabled = !matched->enabled;
    play(matched->enabled ? u"se001" : u"se002");
    apply(*matched, visible && matched->enabled);
}

void implement_t::add_supplier(const std::weak_ptr<supplier_t>& supplier) {
    // Empty: no control block at all (a dead supplier still has one).
    const std::weak_ptr<supplier_t> none;
    if (!supplier.owner_before(none) && !none.owner_before(supplier)) return;
    auto& list = text_display->suppliers;
    std::erase_if(list, [](const std::weak_ptr<supplier_t>& s) { return s.expired(); });
    // Duplicates are not checked: a supplier added twice has its lines drawn twice.
    list.push_back(supplier);
}

void make_implement(debug_t& handle, draw::container_t* container) {
    handle.implement = pre_shared::make_shared<implement_t>(container);
    handle.plain = handle.implement.get();
}

}  // namespace orvik::debug_overlay
