/*
 * Keeps the two message windows and turns their text, frame and face into planes on the screen. A
 * window's text goes into one render target whose upper half feeds the shadow and mask planes and
 * whose lower half feeds the word plane; CreateMessageLayers builds these on demand and binds the
 * target. A fade is one timer shared by both windows plus a state in each: the show and hide
 * functions set them, MessageFadeShare makes a share of them, and the callbacks turn that into
 * positions and colours. Much of the code acts on the current window, so passes over both switch
 * the shared index and must put it back.
 */
#include "adv/message_windows.h"

#include <algorithm>
#include <cmath>

#include "adv/adv_runtime.h"
#include "adv/backlog.h"
#include "adv/links.h"
#include "adv/message_frame.h"
#include "adv/scenario_joins.h"
#include "adv/scene_objects.h"
#include "adv/stand_pictures.h"
#include "adv/touch_areas.h"
#include "app/d3d_application.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/debug_print.h"
#include "files/file_names.h"
#include "files/hresult_name.h"
#include "files/ui_fonts.h"
#include "olib/scenario_services.h"
#include "olib/service.h"
#include "olib/shell_services.h"

namespace adv {

namespace gpu = platform::gpu;

namespace {

constexpr std::uint32_t frame_fvf = gpu::fvf::xyzrhw | gpu::fvf::diffuse | gpu::fvf::tex1;
// The order of the fields must match frame_fvf, by which the device reads them: a screen position
// with rhw, then the colour, then one pair of texture coordinates.
struct frame_vertex_t {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};

// Anything but 1 counts as window 0, so the result is fit to index the pair.
std::int32_t current_index() { return MessageWindows().current == 1 ? 1 : 0; }

// The layers begin at whichever top is higher on the screen, so text that starts over the window
// still has room.
std::int32_t smaller_top(const MessageWindowRecord& w) { return std::min(w.window_top, w.text_top); }

// Turns the faded share into a brightness: 0 gives 255, 0.5 gives 128 and 1 gives 0. The share
// must lie between 0 and 1, or the result does not fit the byte.
std::uint8_t message_windows_fade_level(double x) { return static_cast<std::uint8_t>(255 - static_cast<std::int32_t>(255.0 * x)); }

// The target and its three planes go together, because layers_exist counts a partial set as none.
void release_layers(MessageWindowRecord& w) {
    w.shadow_plane.reset();
    w.mask_plane.reset();
    w.word_plane.reset();
    w.render_target.reset();
}

bool layers_exist(const MessageWindowRecord& w) {
    return w.render_target && w.shadow_plane && w.mask_plane && w.word_plane;
}

// A render target of the first format the device takes: R5G6B5, then the
// back buffer's.
graphics::D3DTexture* make_target(std::uint32_t width, std::uint32_t height) {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return nullptr;
    for (std::uint32_t format : {std::uint32_t(gpu::fmt::r5g6b5), device->present_parameters().back_buffer_format}) {
        graphics::D3DTexture* target = nullptr;
        if (!gpu::failed(graphics::CreateEmptyTexture(width, height, gpu::usage::rendertarget, format,
                                                      gpu::pool::default_, &target)) &&
            target)
            return target;
    }
    return nullptr;
}

counted_ptr<graphics::D3DPlane> cut_plane(graphics::D3DTexture* target, const gpu::rect_t& rect,
                                          std::int32_t index, const char16_t* suffix, float x, float y,
                                          std::uint32_t source_blend, std::uint32_t destination_blend) {
    graphics::D3DPlane* plane = nullptr;
    if (gpu::failed(graphics::CreatePlaneFromRect(target, &plane, &rect)) || !plane) {
        // A failed call may still have handed out a plane, and its reference is given back here.
        if (plane) plane->Release();
        return nullptr;
    }
    const std::u16string name = std::u16string(MessageWindowName(index)) + suffix;
    (void)graphics::SetObjectName(plane, name.c_str());
    plane->position = {x, y, 0.0f};
    plane->width = rect.right - rect.left;
    plane->height = rect.bottom - rect.top;
    plane->source_blend = source_blend;
    plane->destination_blend = destination_blend;
    plane->flags |= graphics::D3DPlane::transform_due;
    return counted_ptr<graphics::D3DPlane>(plane);
}

// With depth tests and depth writes off, what is drawn later lies over what came earlier, blended
// by its alpha.
void set_text_drawing_states() {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return;
    (void)device->set_sampler_state(0, gpu::samp::minfilter, gpu::texf::linear);
    (void)device->set_sampler_state(0, gpu::samp::magfilter, gpu::texf::linear);
    (void)device->set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
    (void)device->set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
    (void)device->set_render_state(gpu::rs::alphablendenable, 1);
    (void)device->set_render_state(gpu::rs::alphatestenable, 0);
    (void)device->set_render_state(gpu::rs::zwriteenable, 0);
    (void)device->set_render_state(gpu::rs::zenable, 0);
}

// Scales the setting's alpha and keeps its colour: 0x80204060 at a share of 0.5 has alpha 128 *
// 128 / 255 = 64 and becomes 0x40204060.
std::uint32_t wnd_colour_faded(double x) {
    const std::uint32_t c = ProcessSettings().WndColor;
    const std::uint32_t alpha = ((c >> 24) * message_windows_fade_level(x)) / 255;
    return (alpha << 24) | (c & 0x00FFFFFFu);
}

// The default message font with the window's line height.
graphics::D3DFontDesc default_font_record() {
    const UiText::font_desc_t& font = UiText::message_font()[0];
    graphics::D3DFontDesc record;
    record.font = font.logfont;
    record.flags = static_cast<std::uint32_t>(font.flags);
    record.scale = font.scale;
    record.font.lfHeight = MessageCellHeight(shell::Shell().base_text_height);
    return record;
}

// Returns the texts, positions and states to their starting values. The render target, the planes
// and the loaded fonts stay; ReleaseMessageWindowObjects drops those.
void reset_window(MessageWindowRecord& w) {
    w.sprite_name.clear();
    w.frame_name.clear();
    w.speaker_name.clear();
    w.pending_texts.clear();
    w.frame_sprite.reset();
    ReleaseMessageButtonSprites();
    w.frame_x = w.frame_y = 0;
    w.layout_value = 0;
    w.icon_x = w.icon_y = 0;
    // A text_top of 0 also marks the frame as not prepared: CreateMessageLayers and
    // BuildMessageFrameVertices then call PrepareMessageFrame first.
    w.window_top = w.text_left = w.text_top = 0;
    w.marker_x = w.marker_y = -1;
    w.layout_flag = 0;
    w.font_record = default_font_record();
    w.face_right = false;
    w.colour = 0xFFFFFFFFu;
    w.font_ready = 1;
    // Below 0 means that no output has begun; BeginMessageOutput raises it to 0.
    w.page_lines = -1;
    w.fade_state = MessageWindowRecord::hidden;
}

}  // namespace

// The height of one layer, from the higher of the two tops to the bottom of the screen: a screen
// 600 high with tops at 420 and 400 gives 200. At least 1, so the target never gets an empty size.
std::int32_t MessageTargetHalfHeight(const MessageWindowRecord& w) {
    return std::max(1, shell::Shell().screen_height - smaller_top(w));
}

message_windows_t& MessageWindows() {
    // Never destroyed: at exit the device owner has already freed every
    // plane and texture the records point to.
    static message_windows_t& state = *new message_windows_t;
    return state;
}

MessageWindowRecord& CurrentMessageWindow() { return MessageWindows().windows[current_index()]; }

bool CurrentWindowShown() { return CurrentMessageWindow().fade_state == MessageWindowRecord::shown; }

const char16_t* MessageWindowName(std::int32_t index) { return index == 1 ? u"UpperMSG" : u"MSG"; }

std::uint32_t RoundUpTargetSize(std::uint32_t value) {
    // Ends on the first power of two above the value: 500 gives 512, while 512 itself gives 1024.
    // The loop stops at 0x80000000, as one more shift would leave 0.
    std::uint32_t size = 1;
    while (size <= value && size < 0x80000000u) size <<= 1;
    return size;
}

// On success the current window's target is bound and the text states are set, ready for drawing.
// When the layers already stand, only that last part is done.
bool CreateMessageLayers() {
    MessageWindowRecord& w = CurrentMessageWindow();
    const std::int32_t index = current_index();
    // Must run before the sizes are taken, since both the height of the target and the position of
    // the planes come from text_top and window_top.
    if (w.text_top == 0) (void)PrepareMessageFrame();
    if (!w.render_target) {
        gpu::device_t* device = shell::GetD3DDevice();
        if (!device) return layers_exist(w);
        const std::int32_t half = MessageTargetHalfHeight(w);
        std::uint32_t width = std::uint32_t(std::max(1, GameViewportRect.right - GameViewportRect.left));
        std::uint32_t height = std::uint32_t(2 * half);
        const std::uint32_t caps = device->caps().texture_caps;
        // A viewport 800 wide with layers 200 high asks for 800 by 400. A device bound to powers
        // of two gets 1024 by 512, and one that also wants squares 1024 by 1024. Squaring comes
        // last, so the larger side is still a power of two.
        if (caps & gpu::ptexturecaps::pow2) {
            width = RoundUpTargetSize(width);
            height = RoundUpTargetSize(height);
        }
        if (caps & gpu::ptexturecaps::squareonly) width = height = std::max(width, height);
        graphics::D3DTexture* target = make_target(width, height);
        if (!target) {
            release_layers(w);
            return false;
        }
        w.render_target.reset(target);
        (void)target->ClearToBlack();
        (void)graphics::SetObjectName(target, MessageWindowName(index));
        // The planes show no more than the target holds, even where the
        // screen is wider than the viewport it was sized for.
        const std::int32_t plane_width = std::min<std::int32_t>(shell::Shell().screen_width, std::int32_t(width));
        // The halves are split at the unrounded height, so rounding only adds rows below the words
        // that no plane shows.
        const gpu::rect_t mask_rect{0, 0, plane_width, half};
        const gpu::rect_t word_rect{0, half, plane_width, 2 * half};
        const float left = float(GameViewportRect.left), y = float(smaller_top(w));
        // These factors multiply the screen by one minus the texture's colour: white in the target
        // blackens the screen and black leaves it alone. The shadow uses the same picture as the
        // mask, two pixels further right and down.
        w.shadow_plane = cut_plane(target, mask_rect, index, u" SHADOW", left + 2, y + 2, gpu::blend::zero,
                                   gpu::blend::invsrccolor);
        w.mask_plane = cut_plane(target, mask_rect, index, u" MASK", left, y, gpu::blend::zero,
                                 gpu::blend::invsrccolor);
        // The words are added to what the mask has darkened. Black adds nothing, so a cleared
        // target shows nothing in this plane either.
        w.word_plane = cut_plane(target, word_rect, index, u" WORD", left, y, gpu::blend::one, gpu::blend::one);
        // Dropping the target as well makes the next call try again, because the layers are built
        // only when there is none.
        if (!layers_exist(w)) {
            release_layers(w);
            return false;
        }
    }
    (void)shell::D3D_SetRenderTarget(w.render_target->texture.get());
    set_text_drawing_states();
    return true;
}

void BuildMessageFrameVertices(std::uint32_t colour, std::int32_t stage) {
    if (stage != 3) return;
    MessageWindowRecord& w = CurrentMessageWindow();
    if (w.text_top == 0) (void)PrepareMessageFrame();
    // There is no plane when the frame's name starts with a star, or before DrawMessageWindowFrame
    // has made one.
    if (!w.frame_plane) return;
    const frame_metrics_t m = CurrentFrameMetrics();
    const float l = float(m.left), r = float(m.right), top = float(smaller_top(w));
    const float yb = float(MessageWindowAnchor(m, current_index()));
    const std::uint32_t clear = colour & 0x00FFFFFFu;
    // Three rows of two vertices make four triangles. The colour rises from transparent to its
    // full alpha over the first 32 pixels and is even from there down to yb: with a top at 400 the
    // soft edge runs from 368 to 400.
    const frame_vertex_t strip[6] = {
        {l, top - 32, 0, 1, clear, 0, 0},
        {r - 0.5f, top - 32.5f, 0, 1, clear, 0, 0},
        {l - 0.5f, top - 0.5f, 0, 1, colour, 0, 0},
        {r - 0.5f, top - 0.5f, 0, 1, colour, 0, 0},
        {l - 0.5f, yb - 0.5f, 0, 1, colour, 0, 0},
        {r, yb, 0, 1, colour, 0, 0},
    };
    graphics::D3DPlane& plane = *w.frame_plane;
    (void)plane.CreateVB(gpu::pt::trianglestrip, frame_fvf, strip, 6, 0, gpu::pool::systemmem);
    // The strip is in screen pixels already.
    plane.position = {0, 0, 0};
    plane.scale = {1, 1};
    plane.pivot = {0, 0};
    plane.rotation = 0;
}

// 0 means fully visible and 1 fully faded, whichever way the fade goes. A full timer gives 1 for a
// shown window and 0 for the others; an empty timer gives 0 and 1. Both windows share the timer,
// so only their states set them apart.
double MessageFadeShare() {
    const double x = MessageWindows().fade_timer / message_windows_t::fade_time;
    return CurrentMessageWindow().fade_state == MessageWindowRecord::shown ? x : 1.0 - x;
}

// Index 0 is the shadow, 1 the mask and 3 the frame; the remaining value stands for the words.
// Only the frame looks at the stage.
void MessagePlaneCallback(std::int32_t plane_index, std::int32_t stage) {
    MessageWindowRecord& w = CurrentMessageWindow();
    const double x = MessageFadeShare();
    if (plane_index == 3) {
        if (stage == 3) BuildMessageFrameVertices(wnd_colour_faded(x), 3);
        // The plane's own colour only: applying it to the vertices would
        // lose the strip's transparent top edge.
        if (stage == 5 && w.frame_plane) w.frame_plane->colour = wnd_colour_faded(x);
        return;
    }
    graphics::D3DPlane* plane = plane_index == 0 ? w.shadow_plane.get()
                                : plane_index == 1 ? w.mask_plane.get()
                                                   : w.word_plane.get();
    if (!plane) return;
    // A fade pulls the layers apart by up to four pixels each: at a share of 0.5 the shadow has
    // moved two pixels left and up, the mask and the words two pixels right and down.
    const float offset = float(4.0 * x) * (plane_index == 0 ? -1.0f : 1.0f);
    const float base_x = float(GameViewportRect.left) + (plane_index == 0 ? 2.0f : 0.0f);
    const float base_y = float(smaller_top(w)) + (plane_index == 0 ? 2.0f : 0.0f);
    plane->position = {base_x + offset, base_y + offset, 0.0f};
    // The fade goes into the grey and not into the alpha, because the blend factors of these
    // planes ignore alpha. At black all three leave the screen as it is.
    const std::uint32_t grey = message_windows_fade_level(x);
    plane->colour = 0xFF000000u | (grey << 16) | (grey << 8) | grey;
    plane->flags |= graphics::D3DPlane::transform_due | graphics::D3DPlane::colour_due;
}

void UpdateMessageWindowFade() {
    auto& windows = MessageWindows();
    // SetFacePicture works on the current window, so the index visits both. It must be put back,
    // or later text would go to the wrong window.
    const std::int32_t current = windows.current;
    for (std::int32_t index : {0, 1}) {
        windows.current = index;
        SetFacePicture();
    }
    windows.current = current;
}

// Brings the planes of both windows in line with the present fade share. It draws nothing;
// DrawMessageWindowFrame and DrawMessageWordPlanes do that.
void RedrawMessagePlanes() {
    auto& windows = MessageWindows();
    const std::int32_t current = windows.current;
    for (std::int32_t index : {0, 1}) {
        windows.current = index;
        MessagePlaneCallback(3, 3);
        for (std::int32_t plane : {0, 1, 2}) MessagePlaneCallback(plane, 0);
    }
    windows.current = current;
}

// Hides the windows. In dual mode a shown window becomes remembered, so that show_current_window
// can bring it back. A second call finds the current window no longer shown and leaves the
// remembered states alone, so hiding twice loses nothing.
void ResetMessageWaits(bool immediately) {
    auto& w = MessageWindows();
    if (w.dual) {
        // Read before the loop, which changes the current window's own state on the way.
        const bool current_shown = CurrentWindowShown();
        for (auto& window : w.windows) {
            if (current_shown)
                window.fade_state = window.fade_state == MessageWindowRecord::shown ? MessageWindowRecord::remembered
                                                                                    : MessageWindowRecord::hidden;
            else if (window.fade_state == MessageWindowRecord::shown)
                window.fade_state = MessageWindowRecord::remembered;
        }
    } else {
        for (auto& window : w.windows) window.fade_state = MessageWindowRecord::hidden;
    }
    if (!immediately && GetSystemFlag(system_flag::adv_effect_enable)) {
        w.fade_timer = message_windows_t::fade_time;
    } else {
        w.fade_timer = 0.0;
        // Without this the planes would keep the places and colours of the earlier share until the
        // next draw.
        if (immediately) RedrawMessagePlanes();
    }
}

namespace {
// Remembered windows return only in dual mode and are otherwise hidden for good. The current
// window is shown in either case, whatever its state was.
void show_current_window() {
    auto& w = MessageWindows();
    for (auto& window : w.windows)
        if (window.fade_state == MessageWindowRecord::remembered)
            window.fade_state = w.dual ? MessageWindowRecord::shown : MessageWindowRecord::hidden;
    CurrentMessageWindow().fade_state = MessageWindowRecord::shown;
}
}  // namespace

// Brings up the current window with a fade when the effect flag is set; ShowMessageWindowNow does
// the same without one.
void HideOtherMessageWindows() {
    show_current_window();
    MessageWindows().fade_timer =
        GetSystemFlag(system_flag::adv_effect_enable) ? message_windows_t::fade_time : 0.0;
}

void ShowMessageWindowNow() {
    show_current_window();
    // Ends a running fade before the planes are redrawn, so they are computed at a share of 0 for
    // the shown windows.
    MessageWindows().fade_timer = 0.0;
    RedrawMessagePlanes();
}

void EnsureSystemIconFont() {
    MessageWindowRecord& w = CurrentMessageWindow();
    if (w.icon_font) return;
    auto icons = std::make_shared<graphics::D3DFont_UserIcon>();
    const char16_t* path = CreateFileName(DataFileNames, 17, u"sys_icons");
    if (path && *path) icons->Load(path, 20);
    // The texture loader's own line names no operation: this one says
    // whose sheet is missing. The window keeps the empty font, so it is said once.
    if (!icons->texture) DebugPrintW(u"%S: %S \"%s\"", "EnsureSystemIconFont", HResultName(gpu::e_fail),
                                     graphics::NameOrNill(path));
    w.icon_font = std::move(icons);
}

void ShowFacePicture(const char16_t* name) {
    auto& windows = MessageWindows();
    MessageWindowRecord& w = CurrentMessageWindow();
    // The old face goes first, so an empty or starred name, a missing file or a failed load leaves
    // the window without one.
    w.face_plane.reset();
    if (!name || !*name || name[0] == u'*') return;
    const std::u16string file = std::u16string(u"face\\") + name;
    const char16_t* path = CreateFileName(DataFileNames, 17, file.c_str());
    if (!path || !*path) return;
    auto plane = counted_ptr<graphics::D3DPlane>(new graphics::D3DPlane());
    const std::uint32_t mirror = windows.face_right ? graphics::D3DPlane::mirrored_texture : 0u;
    if (gpu::failed(plane->LoadTexture(path, mirror, 0, 0, gpu::pool::managed))) return;
    const double s = shell::Shell().screen_scale;
    plane->scale = {float(s), float(s)};
    // At scale 1 texels and pixels match and point sampling keeps them sharp; other scales need
    // blending between texels.
    plane->filter = s == 1.0 ? gpu::texf::point : gpu::texf::linear;
    // The window keeps its own copy, so a later change of the shared flag does not move a face
    // that is already up.
    w.face_right = windows.face_right;
    // The pivot is the bottom corner on the outer side, so SetFacePicture can set it on the
    // viewport's edge at the height of frame_y.
    plane->pivot = {w.face_right ? float(plane->width) : 0.0f, float(plane->height)};
    plane->flags |= graphics::D3DPlane::transform_due;
    // Stored before SetFacePicture, which does nothing while the window has no face. The backlog
    // gets the name only once the picture has loaded.
    w.face_plane = std::move(plane);
    SetFacePicture();
    SetBacklogFace(name);
}

void SetFacePicture() {
    MessageWindowRecord& w = CurrentMessageWindow();
    if (!w.face_plane) return;
    const double x = MessageFadeShare();
    graphics::D3DPlane& plane = *w.face_plane;
    plane.colour = (std::uint32_t(message_windows_fade_level(x)) << 24) | (plane.colour & 0x00FFFFFFu);
    // The face slides out by its own width on the screen: 200 wide at scale 1 and a share of 0.5
    // moves 100 pixels past its edge, to the left or, for a face on the right, to the right.
    const double slide = plane.width * x * shell::Shell().screen_scale;
    plane.position[0] = float(w.face_right ? GameViewportRect.right + slide : GameViewportRect.left - slide);
    plane.position[1] = float(w.frame_y);
    plane.flags |= graphics::D3DPlane::transform_due | graphics::D3DPlane::alpha_due;
}

// new_page works both ways: the caller asks for a fresh page, and finds it false afterwards if the
// page already had lines and the text must follow them. Only a page without lines is cleared.
void BeginMessageOutput(bool& new_page) {
    MessageWindowRecord& w = CurrentMessageWindow();
    if (w.page_lines < 0) w.page_lines = 0;
    if (!new_page) return;
    if (w.page_lines > 0) {
        new_page = false;
        return;
    }
    if (w.render_target) (void)w.render_target->ClearToBlack();
    // The automatic wait starts again from the plain interval, and ShowPendingText builds on it as
    // texts are added.
    AdvanceModes().auto_wait = std::int32_t(ProcessSettings().MsgAutoInterval);
    ClearTextSegments();
}

void ResetMessageWindows(bool clear_scene) {
    // A captured battle scene stays on the screen under the next page.
    const bool captured = CapturedFlag != 0;
    // Dropped as soon as it is read, so a captured scene is spared by one reset only.
    CapturedFlag = 0;
    if (clear_scene && !captured) ClearSceneObjects(nullptr);
    ClearLinks();
    auto& windows = MessageWindows();
    windows.current = 0;
    windows.dual = false;
    windows.face_right = false;
    for (auto& w : windows.windows) reset_window(w);
    // The mode icon and the stand touch areas belong to their own units.
    DestroyModeIcon();
    ClearTextSegments();
    // Unlike the scene objects, the touch records go even when a captured scene stays.
    if (clear_scene) TouchRecords().clear();
}

void ReleaseMessageWindowFont(counted_ptr<graphics::D3DFont>& font) {
    // The device owner may have freed the font already. Giving up the pointer first keeps reset
    // from touching an object that is gone.
    if (font && !graphics::D3DFont::IsLive(font.get())) (void)font.release();
    font.reset();
}

// Drops what is drawn with but keeps the names, positions and states. The missing render target
// makes CreateMessageLayers build the layers again when text is next shown.
void ReleaseMessageWindowObjects() {
    for (MessageWindowRecord& w : MessageWindows().windows) {
        w.frame_plane.reset();
        release_layers(w);
        w.face_plane.reset();
        ReleaseMessageWindowFont(w.text_font);
        ReleaseMessageWindowFont(w.second_font);
        ReleaseMessageWindowFont(w.ruby_font);
        w.icon_font.reset();
        w.frame_sprite.reset();
    }
}

void DrawMessageWindowFrame(std::int32_t index, double f, bool draw_content) {
    MessageWindowRecord& w = MessageWindows().windows[index == 1 ? 1 : 0];
    const std::u16string name = w.frame_name.empty() ? std::u16string(u"MsgBack.png") : w.frame_name;
    // A leading star means no frame picture, and the plane is dropped. The name is never empty
    // here because of the default above, so its first character can be read.
    if (name[0] == u'*') {
        w.frame_plane.reset();
    } else if (!w.frame_plane) {
        w.frame_plane.reset(new graphics::D3DPlane());
        // Without a frame sprite the plane gets no texture and carries just the coloured strip.
        if (w.frame_sprite) {
            const std::u16string file = u"sprite\\" + name;
            if (const char16_t* path = CreateFileName(DataFileNames, 0, file.c_str()); path && *path)
                (void)w.frame_plane->LoadTexture(path, 0, 0, 0, gpu::pool::managed);
        }
        if (shell::Shell().screen_scale != 1.0) w.frame_plane->filter = gpu::texf::linear;
    }
    if (w.frame_plane) {
        MessagePlaneCallback(3, 3);
        MessagePlaneCallback(3, 5);
    }
    // The frame sprite is visible, so the frame tick's pass over visible
    // sprites draws it too: a window without content takes its faded alpha
    // as well, or its frame would stand on the screen at full strength.
    const std::uint8_t alpha =
        draw_content ? static_cast<std::uint8_t>(std::clamp((1.0 - f) * 255.0, 0.0, 255.0)) : std::uint8_t(0);
    // f is the faded share: 0 gives alpha 255, 0.25 gives 191 and 1 gives 0, with values outside
    // that range clamped before the cast. Without content the alpha is 0 whatever f is.
    if (w.frame_sprite) w.frame_sprite->colour = (std::uint32_t(alpha) << 24) | (w.frame_sprite->colour & 0x00FFFFFFu);
    if (!draw_content) return;
    if (w.frame_plane) (void)w.frame_plane->Draw(true);
    if (w.frame_sprite && !(alpha == 0 && MessageWindows().dual)) w.frame_sprite->Draw(true);
}

// Draws the window's face, and does nothing for a window that has none.
void DrawMessageTextPlane(std::int32_t index) {
    MessageWindowRecord& w = MessageWindows().windows[index == 1 ? 1 : 0];
    if (!w.face_plane) return;
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return;
    // The address modes are kept and put back for whatever is drawn next. Clamping stops linear
    // filtering from mixing in texels of the opposite edge along the border of the face.
    std::uint32_t u = 0, v = 0;
    (void)device->get_sampler_state(0, gpu::samp::addressu, u);
    (void)device->get_sampler_state(0, gpu::samp::addressv, v);
    (void)device->set_sampler_state(0, gpu::samp::addressu, gpu::taddress::clamp);
    (void)device->set_sampler_state(0, gpu::samp::addressv, gpu::taddress::clamp);
    const std::int32_t current = MessageWindows().current;
    // SetFacePicture looks only at the current window, so the index is switched for this one call.
    MessageWindows().current = index;
    SetFacePicture();
    MessageWindows().current = current;
    (void)w.face_plane->Draw(true);
    (void)device->set_sampler_state(0, gpu::samp::addressu, u);
    (void)device->set_sampler_state(0, gpu::samp::addressv, v);
}

void DrawMessageWordPlanes(std::int32_t index, bool current) {
    auto& windows = MessageWindows();
    MessageWindowRecord& w = windows.windows[index == 1 ? 1 : 0];
    if (!layers_exist(w)) return;
    // During a fade the planes stand at fractions of a pixel and need smoothing; at rest point
    // sampling keeps the characters sharp.
    const std::uint32_t filter = windows.fade_timer != 0.0 ? gpu::texf::linear : gpu::texf::point;
    const std::int32_t saved = windows.current;
    windows.current = index;
    for (std::int32_t plane_index : {0, 1, 2}) MessagePlaneCallback(plane_index, 0);
    windows.current = saved;
    // The order matters: shadow and mask darken the ground and the words then add their light.
    // Drawn earlier, the words would be darkened by the mask.
    for (graphics::D3DPlane* plane : {w.shadow_plane.get(), w.mask_plane.get(), w.word_plane.get()}) {
        plane->filter = filter;
        const std::uint32_t colour = plane->colour;
        // The shift halves the three colour channels at once, and the mask drops the bit that each
        // one passes to its neighbour: 0xFFFFFFFF becomes 0xFF7F7F7F.
        if (plane == w.word_plane.get() && !current) {
            // A window that is not current shows its words at half strength.
            plane->colour = (colour & 0xFF000000u) | ((colour >> 1) & 0x007F7F7Fu);
            plane->flags |= graphics::D3DPlane::colour_due;
        }
        (void)plane->Draw(true);
        // The full colour goes back, so the dimming lasts for this draw alone.
        if (plane->colour != colour) {
            plane->colour = colour;
            plane->flags |= graphics::D3DPlane::colour_due;
        }
    }
}

}  // namespace adv
