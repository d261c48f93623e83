// Test helper: fakes of the services between areas that the tests steer.
// Each fake answers through the function a test sets and as the null service
// where none is set. `install_fake` puts a new fake into a slot and hands it
// back; it lives while it is installed, and `uninstall_all_services` puts
// every null service back.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "olib/battle_entry.h"
#include "olib/camp_entry.h"
#include "olib/effect_services.h"
#include "olib/field_services.h"
#include "olib/file_services.h"
#include "olib/graphics_services.h"
#include "olib/puppet.h"
#include "olib/scenario_services.h"
#include "olib/service.h"
#include "olib/shell_services.h"
#include "olib/unit_model_services.h"

namespace test_services {

// The slot takes over the fake, and the caller gets only a reference, which must not be used after
// the slot is uninstalled or given another service. Calling this twice drops the first fake with
// all the functions set on it.
template <class Fake, class Interface>
Fake& install_fake(orvik::service::slot_t<Interface>& slot) {
    auto fake = std::make_shared<Fake>();
    // Taken before the move below, which leaves the shared pointer empty.
    Fake& made = *fake;
    slot.install(std::move(fake));
    return made;
}

// The fake in the slot, installing one when another service (or none) is
// there.
template <class Fake, class Interface>
Fake& fake(orvik::service::slot_t<Interface>& slot) {
    // A fake of the right type is reused with the functions already set on it. Any other service
    // in the slot fails the cast and is replaced.
    if (slot.installed())
        if (Fake* installed = dynamic_cast<Fake*>(&slot.get())) return *installed;
    return install_fake<Fake>(slot);
}

// References that tests kept to the fakes are no longer usable after this. The next accessor call
// makes a fresh fake with no functions set, so nothing set by one test reaches the next.
inline void uninstall_all_services() {
    for (orvik::service::slot_base_t* slot : orvik::service::all_slots()) slot->uninstall();
}

// Calls the function when set, else the null service's answer.
#define TEST_SERVICE_CALL(function, base_call, ...) return function ? function(__VA_ARGS__) : base_call

// The pattern of the fakes below: one std::function per question, and an override that asks it
// when set. The null service's call sits in the other arm of the conditional, so it runs only when
// the function is empty.
struct fake_shell_t : null_shell_service_t {
    // Answers for both the active and the foreground window, so a test can't make the two differ
    // through this fake.
    std::function<window_handle_t()> active;
    std::function<bool(window_handle_t, std::uint32_t, std::uintptr_t, std::intptr_t)> post;
    // The position goes back through the two references and the return value is separate, so a
    // test's function has to set both.
    std::function<bool(std::int32_t&, std::int32_t&)> cursor;
    std::function<bool(std::int32_t, std::int32_t)> set_cursor;
    std::function<bool(std::uint8_t)> key_down;
    // Returns a pointer to a string that the fake does not own. The test has to keep that string
    // alive while the code under test may read it.
    std::function<std::string*()> typed;

    window_handle_t active_window() override { TEST_SERVICE_CALL(active, null_shell_service_t::active_window()); }
    window_handle_t foreground_window() override {
        TEST_SERVICE_CALL(active, null_shell_service_t::foreground_window());
    }
    bool post_message(window_handle_t w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) override {
        TEST_SERVICE_CALL(post, null_shell_service_t::post_message(w, m, wp, lp), w, m, wp, lp);
    }
    bool cursor_position(std::int32_t& x, std::int32_t& y) override {
        TEST_SERVICE_CALL(cursor, null_shell_service_t::cursor_position(x, y), x, y);
    }
    bool set_cursor_position(std::int32_t x, std::int32_t y) override {
        TEST_SERVICE_CALL(set_cursor, null_shell_service_t::set_cursor_position(x, y), x, y);
    }
    bool system_key_down(std::uint8_t vk) override {
        TEST_SERVICE_CALL(key_down, null_shell_service_t::system_key_down(vk), vk);
    }
    std::string* typed_characters() override { TEST_SERVICE_CALL(typed, null_shell_service_t::typed_characters()); }
};

struct fake_cursor_t : null_cursor_service_t {
    std::function<void(std::int32_t)> mode;
    // The macro's return also works in a void method, because both arms of its conditional are
    // void.
    void set_mode(std::int32_t m) override { TEST_SERVICE_CALL(mode, null_cursor_service_t::set_mode(m), m); }
};

struct fake_sound_t : null_sound_service_t {
    std::function<void(std::u16string_view)> play;
    std::function<void(bool)> music_paused;
    // The size and the clearing are not linked: clearing the cache does not change the size
    // reported here unless the test's functions share a variable.
    std::function<std::size_t()> cache_size;
    std::function<void()> clear_cache;
    void play_effect(std::u16string_view name) override {
        TEST_SERVICE_CALL(play, null_sound_service_t::play_effect(name), name);
    }
    void set_music_paused(bool paused) override {
        TEST_SERVICE_CALL(music_paused, null_sound_service_t::set_music_paused(paused), paused);
    }
    std::size_t effect_cache_size() override { TEST_SERVICE_CALL(cache_size, null_sound_service_t::effect_cache_size()); }
    void clear_effect_cache() override { TEST_SERVICE_CALL(clear_cache, null_sound_service_t::clear_effect_cache()); }
};

struct fake_input_t : null_input_service_t {
    // Gets the input object itself by reference, so the function can change the polled state in
    // place.
    std::function<void(CDIApplication&, std::uint32_t)> on_poll;
    void poll(CDIApplication& input, std::uint32_t flags) override {
        TEST_SERVICE_CALL(on_poll, null_input_service_t::poll(input, flags), input, flags);
    }
};

struct fake_device_t : orvik::graphic::null_device_service_t {
    // The rectangles arrive as the caller's own pointer. A test that looks at them after the call
    // has to copy them inside the function.
    std::function<orvik::graphic::result_t(std::uint32_t, const rect32_t*, std::uint32_t, std::uint32_t, float,
                                           std::uint32_t)>
        on_clear;
    // Has no arguments or result, so it serves to count the updates or to note their order among
    // other calls.
    std::function<void()> derived;
    orvik::graphic::result_t clear(std::uint32_t count, const rect32_t* rects, std::uint32_t flags,
                                   std::uint32_t color, float z, std::uint32_t stencil) override {
        TEST_SERVICE_CALL(on_clear, null_device_service_t::clear(count, rects, flags, color, z, stencil), count,
                          rects, flags, color, z, stencil);
    }
    void update_camera_derived() override { TEST_SERVICE_CALL(derived, null_device_service_t::update_camera_derived()); }
};

struct fake_textures_t : orvik::graphic::null_texture_service_t {
    // The texture goes out through the first argument and the result is returned, so a function
    // can also report a failure and leave the texture as it was.
    std::function<orvik::graphic::result_t(orvik::graphic::D3DTexture*&, std::u16string_view, std::uint32_t)> load;
    orvik::graphic::result_t load_texture(orvik::graphic::D3DTexture*& out, std::u16string_view name,
                                          std::uint32_t options) override {
        TEST_SERVICE_CALL(load, null_texture_service_t::load_texture(out, name, options), out, name, options);
    }
};

struct fake_fonts_t : orvik::graphic::null_font_service_t {
    std::function<std::shared_ptr<orvik::debug_overlay::font_t>()> overlay;
    std::shared_ptr<orvik::debug_overlay::font_t> overlay_font() override {
        TEST_SERVICE_CALL(overlay, null_font_service_t::overlay_font());
    }
};

struct fake_data_files_t : null_data_file_service_t {
    // The names here arrive as views into the caller's text. Copy them into a std::u16string to
    // keep them beyond the call.
    std::function<bool(std::u16string_view, std::vector<std::uint8_t>&)> load;
    // The path is written to the last argument, and the table number is passed on unchanged.
    std::function<bool(std::int32_t, std::u16string_view, std::u16string&)> name;
    std::function<bool(std::u16string_view)> exists;
    bool load_named_file(std::u16string_view n, std::vector<std::uint8_t>& data) override {
        TEST_SERVICE_CALL(load, null_data_file_service_t::load_named_file(n, data), n, data);
    }
    bool data_file_name(std::int32_t table, std::u16string_view n, std::u16string& path) override {
        TEST_SERVICE_CALL(name, null_data_file_service_t::data_file_name(table, n, path), table, n, path);
    }
    bool file_exists(std::u16string_view path) override {
        TEST_SERVICE_CALL(exists, null_data_file_service_t::file_exists(path), path);
    }
};

struct fake_scenario_t : null_scenario_service_t {
    // The path, the label and the argument text (none for a plain call).
    std::function<std::int32_t(std::u16string_view, std::u16string_view, std::optional<std::u16string_view>)> call;
    std::function<void()> auto_mode;
    std::function<std::int32_t(std::u16string_view, std::uint8_t)> voice_volume;
    std::function<void()> voices_stopped;
    std::function<bool(int)> flag;
    // Named apart from can_open_backlog because a data member can't share its name with a method
    // of the same struct. The same holds for on_update, on_poll and on_clear.
    std::function<bool()> can_open_backlog_answer;
    std::function<bool()> backlog_toggled;
    // An optional without a value differs from an empty text, so a test can tell a plain call from
    // a call with an empty argument.
    std::int32_t call_script(std::u16string_view path, std::u16string_view label,
                             std::optional<std::u16string_view> argument) override {
        TEST_SERVICE_CALL(call, null_scenario_service_t::call_script(path, label, argument), path, label, argument);
    }
    void toggle_auto_mode() override { TEST_SERVICE_CALL(auto_mode, null_scenario_service_t::toggle_auto_mode()); }
    std::int32_t character_voice_volume(std::u16string_view name, std::uint8_t voice_flag) override {
        TEST_SERVICE_CALL(voice_volume, null_scenario_service_t::character_voice_volume(name, voice_flag), name,
                          voice_flag);
    }
    void stop_all_voices() override { TEST_SERVICE_CALL(voices_stopped, null_scenario_service_t::stop_all_voices()); }
    bool system_flag(int f) override { TEST_SERVICE_CALL(flag, null_scenario_service_t::system_flag(f), f); }
    bool can_open_backlog() override {
        TEST_SERVICE_CALL(can_open_backlog_answer, null_scenario_service_t::can_open_backlog());
    }
    bool toggle_backlog() override { TEST_SERVICE_CALL(backlog_toggled, null_scenario_service_t::toggle_backlog()); }
};

struct fake_effects_t : null_effect_service_t {
    std::function<void(double)> on_update;
    // Called once for each draw_layer call, so collecting the layer numbers shows the order of
    // drawing.
    std::function<void(std::int32_t, std::uint32_t)> draw;
    void update(double step) override { TEST_SERVICE_CALL(on_update, null_effect_service_t::update(step), step); }
    void draw_layer(std::int32_t layer, std::uint32_t groups) override {
        TEST_SERVICE_CALL(draw, null_effect_service_t::draw_layer(layer, groups), layer, groups);
    }
};

struct fake_field_map_t : null_field_map_service_t {
    // Hands back a plain pointer that the fake neither stores nor deletes.
    std::function<CFieldMap*()> make;
    CFieldMap* make_field_map() override { TEST_SERVICE_CALL(make, null_field_map_service_t::make_field_map()); }
};

// Placed models as tokens: each model is a state of the fake, handed out
// as an opaque pointer; its count, hook and animation are the fake's.
struct fake_models_t : null_model_service_t {
    // A new model starts with a count of 1, as if its maker already held one reference, so a
    // single release brings it to 0.
    struct model_t {
        std::int32_t count = 1;
        bool gone = false;  // the count reached 0
        model_draw_hook_t hook = nullptr;
        void* argument = nullptr;
        bool animated = false;
        // What set_animation will answer. Set it to a failure to see how the caller reacts.
        orvik::graphic::result_t animation_result = orvik::graphic::result_ok;
        // The values of -1 show that no animation was selected yet, as long as the code under test
        // does not pass -1 itself.
        std::int32_t selected_set = -1;
        double selected_blend = -1;
        std::u16string name;
    };
    // The tokens are the addresses of these elements. A deque does not move its elements on
    // push_back, where a vector could and would leave earlier tokens dangling.
    std::deque<model_t> made;
    CModel* make() { return make(model_t()); }
    // Lets a test prepare the state first, such as animated = true or a name, and then get the
    // token for it.
    CModel* make(model_t m) {
        made.push_back(std::move(m));
        return reinterpret_cast<CModel*>(&made.back());
    }
    // Valid only for tokens from make() of a fake that still exists. A token is never a real
    // CModel, so it must not be dereferenced as one.
    static model_t& of(CModel* model) { return *reinterpret_cast<model_t*>(model); }

    void add_ref(CModel* model) override { ++of(model).count; }
    // The model is marked and stays in the deque, so a test can still look at it after the last
    // release. A further release takes the count to -1 and leaves the mark set.
    void release(CModel* model) override {
        if (--of(model).count == 0) of(model).gone = true;
    }
    // The hook is stored and not called. A test that wants it to run calls it with the stored
    // argument.
    void set_draw_hook(CModel* model, model_draw_hook_t hook, void* argument) override {
        of(model).hook = hook;
        of(model).argument = argument;
    }
    bool has_animation_controller(CModel* model) override { return of(model).animated; }
    // The set and the blend are recorded even when the answer is a failure, and whether the model
    // has an animation controller is not checked.
    orvik::graphic::result_t set_animation(CModel* model, std::int32_t set, double blend) override {
        of(model).selected_set = set;
        of(model).selected_blend = blend;
        return of(model).animation_result;
    }
    std::u16string object_name(CModel* model) override { return of(model).name; }
};

struct fake_puppets_t : orvik::puppet::null_service_t {
    // The arguments come in the order of make_implement: kind, name, effect, other, size, scale,
    // flags. Three of the integers and both floats are easy to swap, since the types would still
    // match.
    std::function<std::shared_ptr<orvik::puppet::implement_i>(std::uint32_t, const orvik::shared_wstring_t&,
                                                              std::int32_t, std::int32_t, float, float, std::uint32_t)>
        make;
    std::function<bool()> shadows;
    std::shared_ptr<orvik::puppet::implement_i> make_implement(std::uint32_t kind, const orvik::shared_wstring_t& name,
                                                              std::int32_t effect, std::int32_t other, float size,
                                                              float scale, std::uint32_t flags) override {
        TEST_SERVICE_CALL(make, null_service_t::make_implement(kind, name, effect, other, size, scale, flags), kind,
                          name, effect, other, size, scale, flags);
    }
    bool battle_has_shadows() override { TEST_SERVICE_CALL(shadows, null_service_t::battle_has_shadows()); }
};

// The short ways to reach a fake. The first call installs it, even if no function is then set, and
// later calls give the same fake, so sound().play and sound().music_paused can be set on separate
// lines.
inline fake_shell_t& shell() { return fake<fake_shell_t>(ShellService); }
inline fake_cursor_t& cursor() { return fake<fake_cursor_t>(CursorService); }
inline fake_sound_t& sound() { return fake<fake_sound_t>(SoundService); }
inline fake_input_t& input() { return fake<fake_input_t>(InputService); }
inline fake_device_t& device() { return fake<fake_device_t>(orvik::graphic::DeviceService); }
inline fake_textures_t& textures() { return fake<fake_textures_t>(orvik::graphic::TextureService); }
inline fake_fonts_t& fonts() { return fake<fake_fonts_t>(orvik::graphic::FontService); }
inline fake_data_files_t& data_files() { return fake<fake_data_files_t>(DataFileService); }
inline fake_scenario_t& scenario() { return fake<fake_scenario_t>(ScenarioService); }
inline fake_effects_t& effects() { return fake<fake_effects_t>(EffectService); }
inline fake_field_map_t& field_map() { return fake<fake_field_map_t>(FieldMapService); }
// Tokens come from models().make(). They go away with this fake, so make them again after the
// services were uninstalled.
inline fake_models_t& models() { return fake<fake_models_t>(ModelService); }
inline fake_puppets_t& puppets() { return fake<fake_puppets_t>(orvik::puppet::Service); }

struct fake_battle_factory_t : orvik::Battle::null_factory_service_t {
    // There is no short accessor for this fake, the camp factory or the unit model below. They go
    // in through install_fake or fake with the slot named.
    std::function<std::shared_ptr<orvik::Battle::battle_core_t>(const orvik::Battle::setup_t&)> make_system;
    std::shared_ptr<orvik::Battle::battle_core_t> make(const orvik::Battle::setup_t& setup) override {
        // The base name is found through the struct's own base, so the battle and camp fakes can
        // both write null_factory_service_t and each reach its own.
        TEST_SERVICE_CALL(make_system, null_factory_service_t::make(setup), setup);
    }
};

struct fake_camp_factory_t : orvik::Camp::null_factory_service_t {
    // The start record is a shared pointer, so a test can keep it and compare it with the one it
    // passed in.
    std::function<std::shared_ptr<orvik::Camp::camp_core_t>(std::shared_ptr<orvik::Camp::start_record_t>, std::int32_t)>
        make_system;
    std::shared_ptr<orvik::Camp::camp_core_t> make(std::shared_ptr<orvik::Camp::start_record_t> bridge,
                                                std::int32_t start) override {
        TEST_SERVICE_CALL(make_system, null_factory_service_t::make(bridge, start), bridge, start);
    }
};

// A unit model of the listed units that records each call as "name" or
// "name id" (and "random_value id value").
struct fake_unit_model_t : null_unit_model_service_t {
    // Plain lists filled by the test. The methods return copies, so changing a returned list does
    // not change the fake.
    std::vector<std::int32_t> humans, valets;
    // Every call of random64 returns this same number until the test changes it.
    std::uint64_t next_random = 0;
    // Kept in the order of the calls: settling unit 7 adds "settle 7", and setting its value to 5
    // adds "random_value 7 5". Asking for the ids or a random number adds nothing.
    std::vector<std::string> calls;

    void refresh_humans() override { calls.push_back("refresh_humans"); }
    std::vector<std::int32_t> human_ids() override { return humans; }
    std::vector<std::int32_t> valet_ids() override { return valets; }
    void settle_carried_items(std::int32_t unit) override { calls.push_back("settle " + std::to_string(unit)); }
    void drop_derived_record(std::int32_t unit) override { calls.push_back("drop " + std::to_string(unit)); }
    void set_random_value(std::int32_t valet, std::uint32_t value) override {
        calls.push_back("random_value " + std::to_string(valet) + " " + std::to_string(value));
    }
    std::uint64_t random64() override { return next_random; }
    void check_valet_models() override { calls.push_back("check_valet_models"); }
    // Only notes the call. The humans and valets lists stay filled, so ids are still reported
    // afterwards.
    void clear_units() override { calls.push_back("clear_units"); }
};

}  // namespace test_services
