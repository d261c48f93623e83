// What the status viewer tests share: a scene core with its draw
// container, a test bridge attached to it whose observables the viewers
// follow, the device and the interface palettes, and the process-wide
// viewer lists emptied before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "graphics/shared_font.h"
#include "olib/pre_shared.h"
#include "olib/program_globals.h"
#include "olib/scene_core.h"
#include "olib/scene_fixture.h"
#include "olib/shell_services.h"
#include "ui/balloon_fixture.h"
#include "ui/menu/menu2.h"
#include "ui/menu/menu_registry.h"
#include "ui/screens/status_viewer.h"
#include "ui/test_bridge.h"

class StatusFixture : public BalloonTest {
protected:
    void SetUp() override {
        using namespace orvik;
        BalloonTest::SetUp();
        graphics::GDIPLUS::Initialize();
        orvik::widget::Menu::reset_menu_registry_for_testing();
        globals::InitInterfacePalettes();
        saved_scale_ = DisplayScale;
        DisplayScale = 1.0;
        reset_lists();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        bridge = orvik::pre_shared::make_shared<ui_test::test_bridge_t>();
        bridge->attach(*core, nullptr, nullptr);
    }
    void TearDown() override {
        using namespace orvik;
        step();  // a page's build context lets its holds go
        release();
        reset_lists();
        bridge.reset();
        core.reset();
        DisplayScale = saved_scale_;
        orvik::widget::Menu::reset_menu_registry_for_testing();
        graphics::D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        BalloonTest::TearDown();
    }
    // What a test made that must go before the bridge.
    virtual void release() {}
    static void reset_lists() {
        orvik::UI::status_panel_stack().clear();
        orvik::UI::helped_viewers().clear();
        orvik::UI::help_targets().clear();
    }
    // One step of the scene and of the toolkit's per-frame callbacks.
    void step() {
        orvik::inputter::state_t s;
        s.running = true;
        s.advancing = true;
        s.elapsed = s.input_elapsed = orvik::core::core_t::step_seconds;
        core->advancers().walk_sorted(s);
        menu2::CAdvancables::Instance().AdvanceAll(orvik::core::core_t::step_seconds);
    }

    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    double saved_scale_ = 1.0;
};
