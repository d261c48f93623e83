// A HUD scene of the tests: a test core whose containers are current, a
// still camera that maps world (x, y) by a tenth onto the 1280 by 720
// screen and world z straight to the depth, and an image table that knows
// the ids the test names.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>

#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/shell_services.h"
#include "olib/transform.h"
#include "ui/image_records.h"

namespace battle_hud_test {

// Every id the test lists has a small record of its own.
class listed_images_t final : public orvik::Info::image_record_service_t {
public:
    const orvik::Info::imageinf_t* find_imageinf(std::int32_t id) override {
        asked.insert(id);
        auto it = records.find(id);
        return it == records.end() ? nullptr : &it->second;
    }
    void add(std::int32_t id) {
        orvik::Info::imageinf_t& record = records[id];
        record.id = id;
        record.right = 8.0f;
        record.bottom = 8.0f;
    }
    std::unordered_map<std::int32_t, orvik::Info::imageinf_t> records;
    std::set<std::int32_t> asked;
};

class hud_scene_test_t : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        GameViewportRect = game_viewport_t();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        images = std::make_shared<listed_images_t>();
        orvik::Info::ImageRecordService.install(images);
        auto& record = orvik::graphic::view_context();
        record.screen.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
        platform::math::matrix_t m;
        m.m[0][0] = 0.1f;
        m.m[1][1] = 0.1f;
        m.m[2][2] = 1.0f;
        m.m[3][3] = 1.0f;
        record.screen.combined = m;
        record.screen.view = platform::math::matrix_t::identity();
        record.screen.projection = m;
        move_camera();
    }
    void TearDown() override {
        core->suiciders().drain();
        core.reset();
        orvik::Info::ImageRecordService.uninstall();
        scene_test_t::TearDown();
    }
    // What the view record does when the camera or the viewport changed.
    static void move_camera() {
        auto& g = orvik::graphic::view_context().generation;
        g = g == -1 ? 1 : g + 1;
    }
    void step(double seconds, bool running = true) {
        orvik::inputter::state_t s;
        s.running = running;
        s.elapsed = seconds;
        core->advancers().walk_sorted(s);
    }

    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<listed_images_t> images;
};

}  // namespace battle_hud_test
