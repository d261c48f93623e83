/*
 * Turns the scripts' text, scene, timing and save calls into operations on the scenario state,
 * converting arguments and filling in defaults on the way. Names needed as wide text are copied at
 * once, because the conversion buffer is shared. Many scene functions also record the object they
 * handled as the current one, which several later calls fall back on when given an empty name.
 * Load replay, skipping and switched-off effects shorten fades and waits, so a new timed command
 * has to consider the same three states.
 */
#include "adv/host_scenario.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "adv/adv_runtime.h"
#include "adv/adv_entry.h"
#include "adv/adv_scene_draw.h"
#include "adv/advance_modes.h"
#include "adv/animation_runner.h"
#include "adv/layer_commands.h"
#include "adv/message_font.h"
#include "adv/message_layout.h"
#include "adv/message_pages.h"
#include "adv/message_windows.h"
#include "adv/save_snapshot.h"
#include "adv/scenario_joins.h"
#include "adv/scene_objects.h"
#include "adv/script_process.h"
#include "adv/stand_pictures.h"
#include "app/neighbour_services.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "platform/text.h"
#include "script/script_api.h"
#include "script/script_host.h"

// Written by the binding generator from bindings/scenario.pkg.
int tolua_scenario_open(lua_State* L);

namespace adv {

void OpenScenarioApi(lua_State* L) { tolua_scenario_open(L); }

}  // namespace adv

namespace script_api {

namespace {

using namespace adv;

// A text argument as wide text of its own: the binding frame's work buffer
// is reused by the next conversion, and several functions take two texts.
std::u16string host_scenario_wide(const char* text) { return std::u16string(ScriptArgWide(text)); }
// Borrows the script's bytes without a copy, so the view must not outlive the call; null becomes
// an empty view.
std::string_view utf8(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// An empty name means the current object.
std::u16string current_or(const char* name) {
    std::u16string n = host_scenario_wide(name);
    return n.empty() ? CurrentObjectName() : n;
}
// Unlike `current_or`, an empty name here means the background layer "BG", whatever the current
// object is.
std::u16string name_or_bg(const char* name) {
    std::u16string n = host_scenario_wide(name);
    return n.empty() ? std::u16string(u"BG") : n;
}

// An opaque colour (or one with the given alpha) from the low 8 bits of each part.
std::uint32_t argb(int alpha, int red, int green, int blue) {
    // Each part is masked, not clamped: 256 becomes 0 and -1 becomes 255.
    return (std::uint32_t(alpha & 0xFF) << 24) | (std::uint32_t(red & 0xFF) << 16) |
           (std::uint32_t(green & 0xFF) << 8) | std::uint32_t(blue & 0xFF);
}

bool effects_enabled() { return ProcessSettings().AdvEffectEnable != 0; }

// The fade of a stand command: none when effects are off, during a load
// replay or while skipping; else the seconds, 0.3 when negative.
float stand_fade(double seconds) {
    if (!effects_enabled() || LoadReplayRunning() || SkipInEffect()) return 0.0f;
    // Zero is a valid length and stays an immediate change; only a negative value takes the
    // default.
    return float(seconds >= 0.0 ? seconds : 0.3);
}

// Every entry of the kind released and taken out of the scene.
void remove_entries(std::int32_t kind) {
    SceneObjectList& list = SceneObjects();
    for (auto it = list.begin(); it != list.end();) {
        if (it->kind != kind) {
            ++it;
            continue;
        }
        // The entry is released while it still exists, and `erase` then gives the next position.
        // Advancing the iterator after the erase would use an invalid one.
        ReleaseStandObject(*it);
        it = list.erase(it);
    }
}

// The title's gallery learns that the picture was shown.
void mark_picture_seen(const char* file) { shell::SystemMenuService->set_me_flag(utf8(file), 1); }

}  // namespace

// ------------------------------------------------------------ text

bool include(const char* name) {
    ScriptHost* host = GetScriptHost();
    if (!host) return false;
    return LoadScript(host, ScriptFileName(host_scenario_wide(name)));
}

bool text(const char* text) {
    // Only queues the text on the current window; nothing is laid out or drawn here.
    CurrentMessageWindow().pending_texts.push_back(host_scenario_wide(text));
    return true;
}

void font(float size, int weight, bool italic, bool underline, bool strike_out, const char* face, int red, int green,
          int blue) {
    // The face field holds 31 characters and its terminator.
    constexpr std::size_t face_limit = 31;
    MessageWindowRecord& w = CurrentMessageWindow();
    const font_record_t& message_font = MessageFontRecord();
    const std::u16string face_name = host_scenario_wide(face);
    // Each call starts again from the message font, so size, weight and face of an earlier `font`
    // call do not carry over.
    w.font_record = message_font;
    if (!face_name.empty()) {
        char16_t(&field)[32] = w.font_record.font.lfFaceName;
        // The field is zeroed first, so a short name leaves no rest of the old face behind it, and
        // one cut to 31 characters still ends in a zero.
        std::fill(std::begin(field), std::end(field), u'\0');
        std::copy_n(face_name.begin(), std::min(face_name.size(), face_limit), field);
        w.font_ready = 0;
    } else {
        // Only a named face clears `font_ready`; a change of size, weight or style alone leaves it
        // at 1.
        w.font_ready = 1;
    }
    graphics::LOGFONTW& f = w.font_record.font;
    // A negative weight keeps the message font's own.
    if (weight >= 0) f.lfWeight = weight;
    // The size is a factor of the message font's height, not a pixel count: with a height of 30,
    // size 1.5 gives 45.
    f.lfHeight = SaturateToInt32(double(MessageFontHeight()) * double(size));
    f.lfItalic = italic;
    f.lfUnderline = underline;
    f.lfStrikeOut = strike_out;
    // Has to follow the weight assignment, as it compares the new weight with the message font's.
    // With a message font of weight 400 and quality 4, weight 700 gives quality 2 and weight 400
    // gives quality 4.
    const bool bold_changed = f.lfWeight != message_font.font.lfWeight || (message_font.font.lfQuality & 0x2) != 0;
    f.lfQuality = bold_changed ? 2 : 4;
    w.colour = argb(0xFF, red, green, blue);
}

void frame(const char* window, const char* picture, bool force) { SetMessageFrame(window, picture, force); }

void name(const char* name) {
    std::u16string speaker;
    // "#12" takes global word 12 as the speaker, and "#" without a number reads as 0. A name
    // starting with '*', an empty one and null all leave the speaker empty; any other text is the
    // name itself.
    if (name && name[0] == '#')
        speaker = GetGlobalWord(SaturateToInt32(std::strtod(name + 1, nullptr)));
    else if (name && name[0] != '*')
        speaker = host_scenario_wide(name);
    MessageWindowRecord& w = CurrentMessageWindow();
    w.speaker_name = speaker;
    w.page_lines = -1;
    // The picture drawn so far and the face are dropped together with the old speaker, so neither
    // stays beside the new name. A window without a render target skips the clearing.
    if (w.render_target) (void)w.render_target->ClearToBlack();
    w.face_plane.reset();
}

void page(int mode, double seconds, bool flag) { EndMessagePage(mode, flag, seconds); }

void setbgcolor(int red, int green, int blue) { SceneBackdrop().background_colour = argb(0xFF, red, green, blue); }

void face(const char* name) {
    // ShowFacePicture places the face for the current fade at once, and
    // does so again before every draw.
    const std::u16string n = host_scenario_wide(name);
    // Null is passed on as null and an empty text as an empty text, so ShowFacePicture can tell
    // the two apart.
    ShowFacePicture(name ? n.c_str() : nullptr);
}

// ------------------------------------------------------------ scene objects

void effect(int kind, double first, double second, int byte1, int byte2, int byte3, int byte4, const char* object,
            double duration, int easing) {
    // The four byte values keep only their low 8 bits, so -1 arrives as 255. The argument order
    // differs from the script's: object and easing come before the numbers.
    QueueAnimationCommand(kind, std::uint8_t(byte1), std::uint8_t(byte2), std::uint8_t(byte3), std::uint8_t(byte4),
                          host_scenario_wide(object), easing, first, second, duration);
}

void layer(const char* file, const char* name, int alpha, int red, int green, int blue, int priority, double width,
           double height) {
    const std::u16string layer_name = name_or_bg(name);
    const std::uint32_t colour = argb(alpha, red, green, blue);
    // A negative priority asks for the default, which is 0 for "BG" and 1 for other layers.
    if (priority < 0) priority = layer_name == u"BG" ? 0 : 1;
    const std::u16string f = host_scenario_wide(file);
    // The file decides what width and height mean. Without one they are the size in pixels of a
    // plain coloured layer, 1280 by 720 when negative; with one they are repeat factors, 1 when
    // negative.
    if (f.empty()) {
        const std::int32_t w = width >= 0.0 ? SaturateToInt32(width) : 1280;
        const std::int32_t h = height >= 0.0 ? SaturateToInt32(height) : 720;
        (void)CreateLayer(layer_name.c_str(), colour, priority, std::uint32_t(w), std::uint32_t(h));
    } else {
        const float repeat_x = width >= 0.0 ? float(width) : 1.0f;
        const float repeat_y = height >= 0.0 ? float(height) : 1.0f;
        // A leading '#' names a source other than a picture file, and "#" alone stands for "#BG".
        // Such a source is not marked as seen.
        if (f.front() == u'#') {
            const std::u16string source = f == u"#" ? std::u16string(u"#BG") : f;
            (void)LoadLayerPicture(SceneObject::picture, layer_name.c_str(), source.c_str(), priority, repeat_x,
                                   repeat_y, false);
        } else {
            mark_picture_seen(file);
            // "..\name" names a picture of the data root; the file layer's
            // resolver refuses anything that would leave it.
            const std::u16string path = f.starts_with(u"..\\") ? f.substr(3) : u"visual\\" + f;
            (void)LoadLayerPicture(SceneObject::picture, layer_name.c_str(), path.c_str(), priority, repeat_x,
                                   repeat_y, true);
        }
    }
    // The result of the creation or loading is ignored, so the layer becomes the current object
    // even after a failure.
    CurrentObjectName() = layer_name;
}

void patch(const char* file, const char* layer, int x, int y) { PatchLayerPicture(host_scenario_wide(file), host_scenario_wide(layer), x, y); }

int preload_animepage(const char* file, const char* layer, int x, int y) {
    return PreloadAnimePage(host_scenario_wide(file), host_scenario_wide(layer), x, y);
}

void apply_animepage(int index, const char* layer) {
    // An unknown layer is ignored without a message, and the current object stays as it was.
    if (CLayer* l = FindLayer(current_or(layer))) ApplyAnimePage(*l, index);
}

void setanime(const char* animation, const char* description, const char* layer) {
    // The layer name goes on as given: an empty one is not replaced by the current object here, as
    // `playanime` does.
    SetLayerAnime(utf8(animation), utf8(description), host_scenario_wide(layer));
}

void playanime(const char* animation, const char* layer) {
    if (CLayer* l = FindLayer(current_or(layer))) PlayLayerAnime(*l, utf8(animation));
}

void sprite(const char* name, const char* file, double x, double y, const char* parent, bool loop) {
    // The script gives the name before the file, CreateSpriteObject takes the file first.
    CreateSpriteObject(host_scenario_wide(file), host_scenario_wide(name), utf8(parent), loop, x, y);
}

void rename_object(const char* name, const char* new_name) {
    // The object is found by a prefix of its name, but its whole name is replaced. The new name
    // also becomes the current object, so calls with an empty name still find it.
    SceneObject* entry = FindSceneObjectByPrefix(host_scenario_wide(name));
    if (!entry) return;
    entry->name = host_scenario_wide(new_name);
    CurrentObjectName() = entry->name;
}

void block_thumbnail(const char* name, bool block) {
    SceneObject* entry = FindSceneObjectByPrefix(current_or(name));
    if (!entry) return;
    entry->snapshot_exempt = !block;
    // Records the entry's full name, not the prefix the script may have given.
    CurrentObjectName() = entry->name;
}

void trans(const char* layer, const char* mask, float seconds) { StartTransition(host_scenario_wide(layer), host_scenario_wide(mask), seconds); }

void stand_touch(const char* layer, const char* name, float x, float y, float width, float height) {
    SetStandTouch(host_scenario_wide(layer), utf8(name), x, y, width, height);
}

void stand_free(const char* layer, const char* function, double period) {
    SetStandIdleCall(host_scenario_wide(layer), utf8(function), period);
}

void stand(const char* name, int mode, double seconds, int fourth) {
    const float fade = stand_fade(seconds);
    const std::u16string n = host_scenario_wide(name);
    // An empty name with mode 1 removes all stand pictures. The fade capture comes first, since
    // afterwards the stands would be missing from the picture to fade from. The current object is
    // left alone.
    if (n.empty() && mode == 1) {
        (void)CreateFadeCapture(fade);
        remove_entries(SceneObject::stand);
        return;
    }
    ShowStandPicture(n, mode, fade, fourth, nullptr);
    CurrentObjectName() = n;
}

void capture(const char* name, const char* source, int priority, double scale, double interval) {
    const std::u16string n = host_scenario_wide(name);
    const std::u16string s = host_scenario_wide(source);
    // The scene is drawn anew right before the copy, so the capture shows the changes the script
    // has made since the last frame.
    DrawAdvScene(1.0f);
    (void)CaptureScreenToLayer(n.empty() ? nullptr : n.c_str(), s.empty() ? nullptr : s.c_str(),
                               priority < 0 ? 1 : priority, float(scale));
    CurrentObjectName() = n.empty() ? std::u16string(u"BG") : n;
    // A positive interval also sets up the runtime's repeated capture of this layer, with its
    // clock at 0. Zero or less leaves an earlier repeat as it was.
    if (interval > 0.0) {
        script_runtime_t& r = ScriptRuntime();
        r.capture_layer = CurrentObjectName();
        r.capture_interval = interval;
        r.capture_clock = 0.0;
    }
}

void clear(const char* name) {
    // The snapshot rule runs while the objects are still in the scene; after the clearing it would
    // find them gone.
    ApplySaveSnapshotRule(false);
    const std::u16string n = host_scenario_wide(name);
    if (n.empty()) {
        // Only a full clear turns the backdrop opaque black; clearing by name keeps its colour.
        SceneBackdrop().background_colour = 0xFF000000u;
        ClearSceneObjects(nullptr);
    } else {
        ClearSceneObjects(n.c_str());
    }
}

void priority(const char* name, int priority) {
    const std::u16string n = host_scenario_wide(name);
    SceneObject* entry = FindSceneObjectByPrefix(n);
    if (!entry) return;
    // A negative priority changes nothing, yet the call still makes the object current.
    if (priority >= 0) entry->priority = priority;
    CurrentObjectName() = n;
}

// ------------------------------------------------------------ timing

int wait(const char* name, double seconds, bool snapshot) {
    if (snapshot) {
        // Asked anew: the next readiness check only takes the request in,
        // so the snapshot waits one frame for the screen to settle.
        SaveSnapshot().wait_request = 1;
        SavePoints().snapshot_text.clear();
    }
    ResetMessageWaits(true);
    SetModeIconVisible(true);
    const std::u16string n = host_scenario_wide(name);
    // With a name, `seconds` is not used and the return value tells the state: 2 while the object
    // has queued commands, 1 when it has none, 0 when no layer or sprite has that name. A layer is
    // looked for before a sprite.
    if (!n.empty()) {
        if (const CLayer* l = FindLayer(n)) return l->commands.empty() ? 1 : 2;
        if (const CSprite* s = FindSprite(n)) return s->commands.empty() ? 1 : 2;
        return 0;
    }
    const bool replay = LoadReplayRunning();
    if (!effects_enabled() || replay) seconds = 0.0;
    advance_modes_t& modes = AdvanceModes();
    // The countdown is in milliseconds, so 1.5 seconds gives 1500. Skipping sets 1, which is short
    // but not zero.
    modes.auto_countdown = SkipInEffect() ? 1 : SaturateToInt32(seconds * 1000.0);
    if (replay) AccumulatedAnimationTime() += double(modes.auto_countdown) / 1000.0;
    return 0;
}

void strict_wait(double seconds, bool active) {
    ResetMessageWaits(true);
    SetModeIconVisible(true);
    advance_modes_t& modes = AdvanceModes();
    const bool replay = LoadReplayRunning();
    const double length = !effects_enabled() || replay ? 0.0 : std::max(0.0, seconds);
    // The deadline is a time of the program clock, as the script process
    // reads it: the wait ends `length` seconds from now.
    modes.timed_wait_deadline = length > 0.0 ? GetTimeSeconds() + length : 0.0;
    // While skipping, the deadline lies just ahead instead of at 0, because 0 means that there is
    // no wait and would give state -1 below.
    if (SkipInEffect()) modes.timed_wait_deadline = GetTimeSeconds() + 0.0001;
    // Stands after the skipping case so that a replay wins when both apply.
    if (replay) modes.timed_wait_deadline = 0.0;
    // State 0 is an inactive wait, -1 an active one without length and 1 one that runs to its
    // deadline. Two seconds asked at clock time 100 give deadline 102 and state 1; zero seconds
    // without skipping give -1.
    modes.timed_wait_state = !active ? 0 : modes.timed_wait_deadline == 0.0 ? -1 : 1;
}

void skip(double seconds) {
    // A replay only adds the time to its running total, without stepping anything. Otherwise the
    // effects, the process beneath the script and the wait clock all advance by the same amount.
    if (LoadReplayRunning()) {
        AccumulatedAnimationTime() += seconds;
        return;
    }
    StepSceneEffects(seconds);
    UpdateProcessBeneathScript(seconds);
    UpdateWaitClock(seconds);
}

// ------------------------------------------------------------ model functions

namespace {
// Only writes a debug message naming the script function; the callers carry on and set the current
// object as usual.
void no_model_support(const char* function) {
    DebugPrintf("エラー：Live2がリンクされていないため %s は未実装です。", function);
}
}  // namespace

void l2d_layer(const char* file, const char* layer, double) {
    // The picture counts as seen although no model is shown. Empty names and '#' sources are left
    // out, as in `layer`.
    if (file && file[0] != '\0' && file[0] != '#') mark_picture_seen(file);
    no_model_support("_l2d_layer");
    CurrentObjectName() = name_or_bg(layer);
}

// This and the following model functions accept their arguments and do nothing, so a script that
// uses them runs on.
void l2d_motion(const char*, const char*, double) {}
const char* l2d_motion_memo(const char*, const char*) { return ""; }
void l2d_express(const char*, const char*) {}
void l2d_speed(double, const char*) {}
void l2d_lipsync(bool, const char*) {}
void l2d_eyes(bool, const char*) {}
void l2d_touch(const char*, const char*, const char*, const char*) {}
void l2d_free(double, const char*, const char*, const char*) {}

void l2d_stand(const char* name, int mode, double seconds, double) {
    const std::u16string n = host_scenario_wide(name);
    // Only an empty name with mode 1 has work to do: it removes the live2d entries after a fade
    // capture, in the same order as `stand`. Any other call just logs and sets the current object.
    if (!n.empty() || mode != 1) {
        no_model_support("_l2d_stand");
        CurrentObjectName() = n;
        return;
    }
    (void)CreateFadeCapture(stand_fade(seconds));
    remove_entries(SceneObject::live2d);
}

// ------------------------------------------------------------ save points, flags, backlog

void save(const char* title, const char* label, bool flag) { SetSavePoint(host_scenario_wide(title), label, flag); }

void* saved_label() {
    // Keeps the label alive after the return; the pointer holds until the same thread asks again.
    thread_local std::string buffer;
    buffer = CurrentSaveHeader().label();
    return buffer.data();
}

void abort_save_point() {
    if (!LoadReplayRunning()) return;
    std::int32_t& pages = SavePoints().page_counter;
    // Raises the page counter to the replay's target but never lowers it: 3 with a target of 10
    // becomes 10, while 12 stays 12.
    pages = std::max(pages, LoadReplay().target_pages);
}

void request_snapshot_for_save(bool request) {
    if (request) {
        SavePoints().snapshot_requested = true;
        SavePoints().last_page_allowed = true;  // forced: does not wait for system flag 11
        return;
    }
    // Withdrawing a request does not clear the two flags here; the snapshot rule is applied
    // instead.
    ApplySaveSnapshotRule();
}

void snapshot_for_save(bool now) {
    save_points_t& points = SavePoints();
    if (!now) {
        if (points.snapshot_requested) ProcessSnapshotRequests();
        return;
    }
    // An immediate snapshot has to work even where save points are disabled or snapshots held
    // back. Both settings are remembered, lifted for the work below and put back at the end, so a
    // return added in between would leave them lifted.
    const bool disabled = GetSystemFlag(system_flag::disable_save_point);
    const bool held_back = points.snapshots_suppressed;
    StoreSystemFlag(system_flag::disable_save_point, false);
    points.snapshots_suppressed = false;
    points.snapshot_requested = true;
    points.last_page_allowed = true;
    UpdateSnapshotReadiness();
    // The request is tested again because the readiness update runs between setting it and this
    // line.
    if (points.snapshot_requested) ProcessSnapshotRequests();
    StoreSystemFlag(system_flag::disable_save_point, disabled);
    points.snapshots_suppressed = held_back;
}

bool playmovie(const char* name) { return PlayMovie(host_scenario_wide(name)); }

// The `adv::` prefix is required here and in the two flag functions below: the bare name would
// find this function itself and call it without end.
void ResetSystemFlag(int flag) { adv::ResetSystemFlag(flag); }
bool SetSystemFlag(int flag, bool on) { return adv::SetSystemFlag(flag, on ? 1 : 0); }
void SetMemory(const char* name) {
    if (!name) {
        DebugPrintf("_SetMemory: no name.");
        return;
    }
    // A name marks that picture as seen, while an empty one marks the running script under its own
    // name.
    if (*name) {
        mark_picture_seen(name);
        return;
    }
    const ScriptHost* host = GetScriptHost();
    // An empty frame list has to be caught here, since `back()` below is undefined on it. The last
    // frame is the script whose name gets marked.
    if (!host || host->frames.empty()) {
        DebugPrintf("_SetMemory: no name and no running script.");
        return;
    }
    shell::SystemMenuService->set_me_flag(platform::text::utf16_to_utf8(host->frames.back().script_name), 1);
}
bool SaveMenu(bool flag) { return adv::ToplevelMenusService->open_save_menu(true, flag); }
bool LoadMenu() { return adv::ToplevelMenusService->open_load_menu(true); }
bool GetSystemFlag(int flag) { return adv::GetSystemFlag(flag); }

void RecordLog(const char* text, const char* name, const char* voice, const char* face) {
    RecordBacklog(text, name, voice, face);
}

}  // namespace script_api
