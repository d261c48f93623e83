/*
 * Checks that clipboard text calls fail while SDL's video subsystem is down and that text comes
 * back unchanged while it is up, skipping a test whose video state cannot be had.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/clipboard.h"

TEST(Clipboard, NeedsTheWindowSystem) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "another test left the window system running";
    EXPECT_FALSE(platform::clipboard::set_text(u"x"));
    EXPECT_FALSE(platform::clipboard::get_text());
}

TEST(Clipboard, TextRoundTripsWhileVideoRuns) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
    EXPECT_TRUE(platform::clipboard::set_text(u"Log \u00e9\u3042\r\nline 2"));
    const auto text = platform::clipboard::get_text();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, u"Log \u00e9\u3042\r\nline 2");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
