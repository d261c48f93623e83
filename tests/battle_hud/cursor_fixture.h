// Test helper: a running battle on the 6 x 6 plain for the map cursor and
// its camera, a receiver that records what it is told, a sound player that
// records its requests, and a known 3D view (a flat map of the field onto
// the screen) so that screen points are plain numbers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "battle/battle_teardown.h"
#include "battle/hud/cursor_camera.h"
#include "battle/hud/map_cursor.h"
#include "battle/plain_battle.h"
#include "battle/system/system.h"
#include "common/service_fakes.h"
#include "olib/camera_env.h"
#include "olib/graphic_state.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/transform.h"
#include "ui/sound_effect.h"

namespace cursor_test {

namespace Cursor = orvik::UI::Cursor;
namespace Battle = orvik::Battle;
using cell_t = Cursor::cell_t;
using orvik::input_info::device;

// Records each request.
class recording_sound_t : public orvik::UI::sound_effect_i {
public:
    std::shared_ptr<orvik::UpdateV2::node_t> node() override { return nullptr; }
    std::shared_ptr<orvik::UpdateV2::node_t> node_if_alive() override { return nullptr; }
    // Requests keep their order and repeats, so a test compares the whole list and clears it first
    // when earlier sounds don't matter.
    void request(std::int32_t value) override { requests.push_back(value); }

    std::vector<std::int32_t> requests;
};

// Writes each call into a shared journal as one short line; the hooks let a
// test act from inside a call.
class recorder_t : public Cursor::notice_i {
public:
    // Recorders made with the same journal write into one list, so the order of calls across
    // several receivers can be checked; the tag tells whose line it is.
    recorder_t(std::string tag, std::shared_ptr<std::vector<std::string>> journal)
        : tag(std::move(tag)), journal(std::move(journal)) {}

    orvik::shared_string_t name() const override { return orvik::shared_string_t(tag.c_str()); }
    // With no refuse_pick set, every cell may be picked; a set hook refuses a cell by returning
    // true for it.
    bool can_pick(const cell_t& cell) override { return !refuse_pick || !refuse_pick(cell); }
    bool can_start(const orvik::inputter::state_t&, Cursor::action_t action, device) override {
        return refused_action != action;
    }
    // The line reads like "R decide (2,3) no 0": tag, cell, accepted or not, then the device as
    // its integer value. It is written before the hook runs, so anything the hook causes lands
    // after it in the journal.
    void on_decide(const orvik::inputter::state_t&, const cell_t& cell, bool accepted, device d) override {
        note("decide " + cell_text(cell) + (accepted ? " yes " : " no ") + std::to_string(static_cast<int>(d)));
        if (during_decide) during_decide();
    }
    void on_cancel(const orvik::inputter::state_t&, device d) override {
        note("cancel " + std::to_string(static_cast<int>(d)));
    }
    // The caller's list gets the owning handle and the recorder keeps only a weak one, so
    // last_cursor_handle expires once the caller drops its copy. The local pointer keeps the
    // handle alive until this call returns, even if during_cursor empties the list.
    void on_cursor(const cell_t& cell, device d, Cursor::handles_t& handles) override {
        note("cursor " + cell_text(cell) + " " + std::to_string(static_cast<int>(d)));
        auto handle = std::make_shared<int>(0);
        last_cursor_handle = handle;
        handles.push_back(handle);
        if (during_cursor) during_cursor();
    }
    void add_first_overlay(Cursor::handles_t&) override { note("first overlay"); }
    void add_second_overlay(Cursor::handles_t&) override { note("second overlay"); }
    void on_activate(Cursor::handles_t& handles) override {
        note("activate");
        auto handle = std::make_shared<int>(0);
        last_activation_handle = handle;
        handles.push_back(handle);
        if (during_activate) during_activate();
    }
    void on_deactivate() override { note("deactivate"); }

    static std::string cell_text(const cell_t& cell) {
        return "(" + std::to_string(cell.x) + "," + std::to_string(cell.z) + ")";
    }
    void note(const std::string& line) { journal->push_back(tag + " " + line); }

    std::string tag;
    std::shared_ptr<std::vector<std::string>> journal;
    std::function<bool(const cell_t&)> refuse_pick;
    Cursor::action_t refused_action = static_cast<Cursor::action_t>(0);
    // An empty hook is skipped; each one set runs inside its call, after the journal line and any
    // handle have been added.
    std::function<void()> during_activate, during_cursor, during_decide;
    std::weak_ptr<int> last_activation_handle, last_cursor_handle;
};

class cursor_test_t : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        ProcessSettings() = Settings{};
        bool started = false;
        files = battle_test::start_plain_battle(started);
        // A failed ASSERT leaves only this function, so a derived SetUp has to test
        // HasFatalFailure() before it uses system or camera.
        ASSERT_TRUE(started);
        system = Battle::current_system();
        ASSERT_NE(system, nullptr);
        camera = system->camera_3d();
        ASSERT_NE(camera, nullptr);
        // The cursor cell outlives a battle, so it is put on the last column and row of the 6 x 6
        // field here and again in TearDown; no test inherits another's position.
        Cursor::cursor_cell = {5, 5};
        // The view has to be saved before use_flat_view overwrites it, since TearDown puts this
        // copy back.
        saved_view = orvik::graphic::view_context().screen;
        use_flat_view();
        journal = std::make_shared<std::vector<std::string>>();
        sound = std::make_shared<recording_sound_t>();
    }
    void TearDown() override {
        orvik::graphic::view_context().screen = saved_view;
        // The battle ends while its record files are still held; they are released only
        // afterwards, and the base fixture goes last.
        battle_test::end_test_battles();
        ProcessSettings() = Settings{};
        Cursor::cursor_cell = {5, 5};
        files.reset();
        scene_test_t::TearDown();
    }

    // Screen x = 640 + 6.4 X and screen y = 360 - 3.6 Z for a world point
    // (X, Y, Z), whatever its height: a viewport of 1280 x 720 over a
    // view-projection that maps X and Z of -100..100 across it.
    static void use_flat_view() {
        orvik::graphic::screen_context_t& screen = orvik::graphic::view_context().screen;
        screen.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
        orvik::graphic::matrix_t m;
        // Points are row vectors, so row 0 takes X to clip x and row 2 takes Z to clip y. For X =
        // 50, Z = 50 clip space gives (0.5, 0.5), which the viewport turns into x = 640 + 320 =
        // 960 and y = 360 - 180 = 180.
        m.m[0][0] = 0.01f;
        m.m[2][1] = 0.01f;
        // Depth is a constant 0.5 and w stays 1, so there is no perspective and height changes
        // nothing.
        m.m[3][2] = 0.5f;
        m.m[3][3] = 1.0f;
        screen.combined = m;
        // With an identity view, view times projection equals combined, so code using either form
        // gets the same screen point.
        screen.view = orvik::graphic::matrix_t::identity();
        screen.projection = m;
    }

    // The world point at a cell-space position on the field's surface.
    orvik::graphic::vector3_t ground(float u, float v) const { return system->terrain().point_at({u, v}, 0.0f); }

    std::shared_ptr<recorder_t> receiver(const std::string& tag) {
        return std::make_shared<recorder_t>(tag, journal);
    }
    std::shared_ptr<Cursor::context_t> context_for(const std::shared_ptr<Cursor::notice_i>& r) {
        return orvik::pre_shared::make_shared<Cursor::context_t>(r, sound);
    }
    // Swapping empties the journal, so each check sees only the lines written since the one
    // before.
    std::vector<std::string> take_journal() {
        std::vector<std::string> lines;
        lines.swap(*journal);
        return lines;
    }

    orvik::core::environment_block_t& block() { return camera->block(); }
    // This is a reference to the live camera, so a test sets yaw or distance through it; target()
    // returns a copy, and a default camera when no target is set.
    orvik::graphic::raw_camera_t& current() { return camera->block().current.camera; }
    orvik::graphic::raw_camera_t target() {
        const auto& t = camera->block().target_camera;
        return t ? *t : orvik::graphic::raw_camera_t{};
    }
    float rate(int component) { return camera->block().current.camera_rates[component]; }

    std::unique_ptr<battle_data_test::record_fixture_t> files;
    // Both pointers are borrowed from the running battle. A test that ends the battle itself must
    // fetch them again from the next one before using the helpers.
    Battle::system_t* system = nullptr;
    orvik::core::environment_t* camera = nullptr;
    orvik::graphic::screen_context_t saved_view;
    std::shared_ptr<std::vector<std::string>> journal;
    std::shared_ptr<recording_sound_t> sound;
    orvik::inputter::state_t step;
    olib_test::log_capture_t capture;
};

}  // namespace cursor_test
