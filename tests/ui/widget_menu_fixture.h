// The device, the text rasteriser and an empty widget-menu registry for the
// widget menus' tests; fonts and the registry are let go after each test.
#pragma once

#include <gtest/gtest.h>

#include "graphics/d3d_font.h"
#include "graphics/graphics_fixture.h"
#include "ui/menu/menu_registry.h"

class WidgetMenuTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        graphics::GDIPLUS::Initialize();
        orvik::widget::Menu::reset_menu_registry_for_testing();
    }
    void TearDown() override {
        orvik::widget::Menu::reset_menu_registry_for_testing();
        graphics::D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        GraphicsTest::TearDown();
    }
};
