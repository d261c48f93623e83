// A running camp over a script process for the tests of the camp's
// screens: the camp's own services, the scenario's system flags and the
// system menus' open-menu answer through the program's own hooks, the
// interface texts of a small table, the interface sounds heard through the
// sound device on its null output, and helpers that run frames and choose
// menu entries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>
#include <string>
#include <typeinfo>
#include <vector>

#include "adv/adv_runtime.h"
#include "adv/adv_start.h"
#include "app/settings.h"
#include "app/sound_fixture.h"
#include "camp/camp_system.h"
#include "common/service_fakes.h"
#include "menus/system_menu_service.h"
#include "olib/camp_entry.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/process.h"
#include "olib/scene_fixture.h"
#include "olib/unbuilt.h"
#include "platform/text.h"
#include "script/script_vars.h"
#include "ui/battle_texts.h"
#include "ui/screens/choice_state.h"
#include "ui/screens/dialog_params.h"
#include "ui/screens/list_state.h"
#include "ui/sound_effect.h"

namespace camp_test {

inline const std::vector<std::string> sound_files = {"se001", "se002", "se003", "se004",
                                                     "se071", "se076", "se087", "ef906"};
inline std::uint32_t bytes_of(std::size_t index) { return static_cast<std::uint32_t>(160 * (index + 1)); }

// Interface texts (group 0) by id; every other lookup finds nothing.
struct interface_texts_t final : orvik::UI::battle_text_service_t {
    std::map<std::int32_t, orvik::text_holder_t> texts;
    const orvik::text_holder_t* find(std::int32_t group, std::int32_t id, std::uint32_t index) override {
        if (group != orvik::UI::interface_text_group || index != 0) return nullptr;
        const auto found = texts.find(id);
        return found == texts.end() ? nullptr : &found->second;
    }
    void add(std::int32_t id, const char* text) { texts.insert_or_assign(id, orvik::text_holder_t(orvik::shared_string_t(text))); }
};

// The scenario process below the camp; the camp keeps updating it.
class script_process_t final : public CProcess {
public:
    script_process_t() : CProcess("Script") {}
    std::int32_t Update(double) override { return 1; }
};

class CampScreenTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        olib_test::reset_shell_values();
        orvik::unbuilt::forget_reports();
        orvik::Camp::install_camp_services();
        // The program's own hooks for the system flags and the open save or
        // load menu.
        adv::InstallAdvServices();
        menus::InstallSystemMenuService();
        set_flags(true, true);
        // Every interface sound the camp asks for, each of its own length,
        // so that a started buffer's size tells which one it was.
        ClearSoundCache();
        ProcessSettings().sound_level = 10000;
        for (std::size_t i = 0; i < sound_files.size(); ++i)
            write("sound/" + sound_files[i] + ".wav", flat_wav(1, 8000, bytes_of(i), 0x10));
        open_sound();
        texts = std::make_shared<interface_texts_t>();
        orvik::UI::BattleTextService.install(texts);
        SetScriptVar("Result", 7);
    }
    void TearDown() override {
        while (orvik::Camp::camp_process()) orvik::process::common::release_body(orvik::Camp::camp_process());
        script.reset();
        EXPECT_TRUE(ProcessStack().empty());
        EraseScriptVar("Result");
        adv::ResetSystemFlags();
        texts.reset();
        EXPECT_EQ(orvik::core::core_t::state_maker_t::find(), nullptr) << "a core outlived its test";
        olib_test::reset_shell_values();
        SoundTest::TearDown();
    }

    // System flag 0 allows loading, 1 saving.
    static void set_flags(bool load, bool save) {
        adv::StoreSystemFlag(adv::system_flag::load_enable, load);
        adv::StoreSystemFlag(adv::system_flag::save_enable, save);
    }

    // The interface sounds started so far, in order.
    std::vector<std::u16string> heard() const {
        std::vector<std::u16string> out;
        std::size_t skip = forgotten_;
        for (const shell::DSSound* s : shell::GetDirectSound()->sounds) {
            if (skip > 0) {
                --skip;
                continue;
            }
            std::u16string name = u"?";
            for (std::size_t i = 0; i < sound_files.size(); ++i)
                if (s->buffer && s->buffer->bytes() == bytes_of(i))
                    name = platform::text::utf8_to_utf16(sound_files[i]);
            out.push_back(name);
        }
        return out;
    }
    // Forgets the sounds started so far.
    void forget_sounds() { forgotten_ = shell::GetDirectSound()->sounds.size(); }

    static bool show(std::int32_t start) {
        return orvik::Camp::start_camp(std::make_shared<orvik::Camp::start_record_t>(start, 0), start);
    }
    static orvik::UI::screen_machine_t& machine() { return orvik::Camp::current_system()->state_machine(); }
    // One frame of the camp body as the frame tick runs it: update, draw.
    void frame() {
        ++FrameTick.update_counter;
        ++FrameTick.draw_counter;
        if (CProcess* camp = orvik::Camp::camp_process()) camp->Update(1.0 / 60.0);
        if (CProcess* camp = orvik::Camp::camp_process()) camp->Draw();
    }
    // Frames until the current state is a T with its menu open (at most 10).
    // A list screen over it (the stock and trade screens stay up) is left
    // with its cancel on the way.
    template <typename T>
    std::shared_ptr<T> until() {
        for (int i = 0; i < 10 && orvik::Camp::camp_process(); ++i) {
            if (auto state = current<T>(); state && state->menu_open() && !machine().has_pending()) return state;
            if (auto list = current<orvik::UI::list_state_t>(); list && !std::is_base_of_v<orvik::UI::list_state_t, T> &&
                                                                   list->menu_open() && !machine().has_pending())
                list->back_cancelled(orvik::input_info::device::key);
            frame();
        }
        return nullptr;
    }
    template <typename T>
    static std::shared_ptr<T> current() {
        if (!orvik::Camp::current_system()) return nullptr;
        return std::dynamic_pointer_cast<T>(machine().current_state());
    }
    // Frames until the camp has ended (at most 10); whether it has.
    bool until_closed() {
        for (int i = 0; i < 10 && orvik::Camp::camp_process(); ++i) frame();
        return orvik::Camp::camp_process() == nullptr;
    }
    // Decides the menu's row as the menu does: button -1 for a key or pad,
    // 0 for the pointer.
    void decide(orvik::UI::choice_state_t& state, std::size_t row, std::int32_t button = -1) {
        const auto menu = state.current_menu();
        ASSERT_TRUE(menu);
        ASSERT_LT(row, menu->items().size());
        const auto item = menu->items()[row];
        ASSERT_TRUE(item->decide_callback);
        item->decide_callback(button);
    }
    static std::vector<std::u16string> labels(const orvik::UI::choice_state_t& state) {
        std::vector<std::u16string> out;
        if (const auto menu = state.current_menu())
            for (const auto& item : menu->items()) out.emplace_back(item->text.wide().view());
        return out;
    }
    static std::vector<std::uint32_t> colors(const orvik::UI::choice_state_t& state) {
        std::vector<std::uint32_t> out;
        if (const auto menu = state.current_menu())
            for (const auto& item : menu->items()) out.push_back(item->color);
        return out;
    }
    // Whether the state is of the camp's class of that name.
    static bool is_named(const orvik::StateMachine::internal::state_ptr_t& state, const std::string& name) {
        if (!state) return false;
        const std::string mangled = typeid(*state).name();
        return mangled.find(std::to_string(name.size()) + name) != std::string::npos;
    }
    std::string log() const { return platform::text::utf16_to_utf8(capture.debug_text()); }

    std::unique_ptr<script_process_t> script = std::make_unique<script_process_t>();
    std::shared_ptr<interface_texts_t> texts;
    std::size_t forgotten_ = 0;
    olib_test::log_capture_t capture;
};

}  // namespace camp_test
