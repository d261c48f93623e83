// The information page's pieces: the view environment's states, the design
// size and the zoom that fits it, reading a page from a file or a server on
// 127.0.0.1 with its web error status, and the HTML view itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/shell_fixture.h"
#include "online/http_test_server.h"
#include "online/info_page.h"
#include "online/info_server.h"
#include "online/page_links.h"
#include "online/startup_dialog.h"
#include "platform/html_view.h"
#include "platform/image.h"
#include "platform/text.h"

namespace {

using online::design_size_t;

// A link's address against the page that holds it, and what a click on it
// does there.
TEST(InfoPageLinks, ALinkLeadsWhereItsPageSaysAndOnlyToWhatTheViewFollows) {
    // Rows show which parts of the page's address survive. A plain name replaces the last path
    // segment and drops the page's query and fragment, "?y=2" keeps the whole path, "#g" keeps
    // path and query, and "//" keeps just the scheme. Dot segments are folded: from
    // /opt/game/doc/, "../pics/./a.html" gives /opt/game/pics/a.html, and surplus ".." steps stop
    // at the root. An href with a scheme of its own comes back unchanged, case included, and an
    // empty href gives the page itself.
    const struct {
        const char *page, *href, *whole;
    } links[] = {
        {"file:///opt/game/doc/index.html?product=p#top", "next.html", "file:///opt/game/doc/next.html"},
        {"file:///opt/game/doc/index.html", "../pics/./a.html?b=1#c", "file:///opt/game/pics/a.html?b=1#c"},
        {"file:///a/index.html", "../../../x.html", "file:///x.html"},
        {"https://info.example/news/today?x=1#f", "/top", "https://info.example/top"},
        {"https://info.example/news/today?x=1#f", "?y=2", "https://info.example/news/today?y=2"},
        {"https://info.example/news/today?x=1#f", "#g", "https://info.example/news/today?x=1#g"},
        {"https://info.example/news/today", "//cdn.example/p", "https://cdn.example/p"},
        {"https://info.example", "a/b/", "https://info.example/a/b/"},
        {"https://info.example/news/", "MAILTO:a@b.example", "MAILTO:a@b.example"},
        {"https://info.example/news/", "", "https://info.example/news/"},
    };
    for (const auto& l : links) EXPECT_EQ(online::ResolvePageLink(l.page, l.href), l.whole) << l.page << " + " << l.href;

    using online::page_link_action_t;
    // The action depends on the holding page as well as on the address. "_blank" on a local page
    // asks for a new window even for mailto, which without that target leads nowhere. "_self"
    // navigates like an empty target, and the scheme's case does not matter.
    const struct {
        const char *page, *address, *target;
        page_link_action_t action;
    } clicks[] = {
        {"file:///doc/index.html", "https://x.example/", "_blank", page_link_action_t::new_window},
        {"file:///doc/index.html", "mailto:a@b.example", "_blank", page_link_action_t::new_window},
        {"file:///doc/index.html", "https://x.example/", "", page_link_action_t::navigate},
        {"file:///doc/index.html", "file:///doc/next.html", "", page_link_action_t::navigate},
        {"https://x.example/", "HTTP://x.example/b", "_self", page_link_action_t::navigate},
        // A web page may not show the user's files; other schemes go nowhere.
        {"https://x.example/", "file:///home/me/.ssh/id", "", page_link_action_t::none},
        {"https://x.example/", "javascript:alert(1)", "", page_link_action_t::none},
        {"file:///doc/index.html", "mailto:a@b.example", "", page_link_action_t::none},
    };
    for (const auto& c : clicks)
        EXPECT_EQ(online::PageLinkAction(c.page, c.address, c.target), c.action) << c.page << " -> " << c.address;
}

TEST(InfoPageZoom, FitsTheDesignIntoTheAreaAtTheDisplaysDpi) {
    const design_size_t design{1280, 720};
    // Each axis gives area / dpi factor / design size, and the smaller one wins: 2600 / 1280 is
    // about 2.03 and 1500 / 720 about 2.08, so the width decides. At 1930x1090 the factors are
    // about 1.005 and 1.009, close enough to become exactly 1. An axis whose dpi factor or design
    // size is 0 drops out, so a design of {0, 720} in a height of 360 gives 0.5. With no usable
    // axis or no design the zoom is 1.
    const struct {
        std::int32_t width, height;
        double dpi_x, dpi_y;
        std::optional<design_size_t> design;
        double zoom;
    } cases[] = {
        {1920, 1080, 1.5, 1.5, design, 1.0},           // 150 %: the design exactly
        {1930, 1090, 1.5, 1.5, design, 1.0},           // just above 1 snaps to 1
        {1960, 1080, 1.5, 1.5, design, 1.0},           // the smaller factor counts
        {2600, 1500, 1.0, 1.0, design, 2600.0 / 1280},
        {640, 720, 1.0, 1.0, design, 0.5},
        {640, 720, 0.0, 1.0, design, 1.0},  // only the vertical factor is defined
        {640, 360, 1.0, 0.0, design, 0.5},
        {640, 360, 0.0, 0.0, design, 1.0},
        {640, 360, 1.0, 1.0, std::nullopt, 1.0},
        {640, 360, 1.0, 1.0, design_size_t{0, 720}, 0.5},
    };
    // The comparison allows a few units in the last place, which covers rounding in the divisions
    // but not a missed snap: 1.005 would still fail against 1.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(online::FitWebViewZoom(c.width, c.height, c.dpi_x, c.dpi_y, c.design), c.zoom)
            << c.width << "x" << c.height << " at " << c.dpi_x << "," << c.dpi_y;
}

class InfoPageFilesTest : public ShellTest {
protected:
    // Names are resolved under the fixture's home directory and turned into UTF-16, the form in
    // which the design size reader is given its path.
    std::u16string path(const char* name) const { return platform::text::utf8_to_utf16((home_ / name).string()); }
};

TEST_F(InfoPageFilesTest, TheDesignSizeIsThePicturesOr640x480WhenItIsMissing) {
    std::vector<std::uint8_t> jpeg;
    // 12x7 differs from the 640x480 fallback in both numbers, so the size can come only from the
    // picture. JPEG loses colour detail but keeps the dimensions exactly.
    ASSERT_TRUE(platform::image::encode_jpeg(platform::image::picture_t::make(12, 7, platform::gpu::fmt::a8r8g8b8), jpeg));
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before anything reads it.
    std::ofstream(home_ / "back.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    std::ofstream(home_ / "broken.jpg") << "not a picture";
    // A directory with a picture's name must count as a missing picture, not as a broken one.
    std::filesystem::create_directories(home_ / "folder.jpg");
    const auto size = online::ReadInfoPageDesignSize(path("back.jpg"));
    // The result is optional, so it has to be checked before the arrow dereferences it; a failed
    // assertion ends the test here.
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 12);
    EXPECT_EQ(size->height, 7);
    for (const char* missing : {"missing.jpg", "folder.jpg"}) {
        const auto fallback = online::ReadInfoPageDesignSize(path(missing));
        ASSERT_TRUE(fallback) << missing;
        EXPECT_EQ(fallback->width, 640);
        EXPECT_EQ(fallback->height, 480);
    }
    // A file that exists but cannot be decoded gives no size at all instead of the fallback.
    // FitWebViewZoom answers 1 for such an absent design, so the two cases lead to different
    // zooms.
    EXPECT_FALSE(online::ReadInfoPageDesignSize(path("broken.jpg")));
}

TEST_F(InfoPageFilesTest, APageIsReadFromItsFileOrItsServerWithTheStatusOfAFailure) {
    std::ofstream(home_ / "page one.html") << "<p>hi</p>";
    // The file on disk has a space where the address has %20, so the name must be decoded, and the
    // query must be cut off before the file is opened. The path starts with a slash of its own,
    // which substr(1) drops so that three slashes remain after "file:", not four.
    const std::string file_url = "file:///" + (home_ / "page%20one.html").string().substr(1) + "?product=x";
    const online::page_text_t local = online::ReadPage(file_url);
    EXPECT_TRUE(local.ok) << file_url;
    EXPECT_EQ(local.html, "<p>hi</p>");
    // A missing file is reported through ok, without an exception.
    EXPECT_FALSE(online::ReadPage("file:///" + (home_ / "none.html").string().substr(1)).ok);

    // Without the player's stored yes nothing reaches the server.
    {
        // The page fails with status 12 although the server is up, and the connection count of 0
        // shows that the refusal comes before a socket is opened.
        test_http::server_t server;
        EXPECT_EQ(online::ReadPage(server.base()).status, 12);
        EXPECT_EQ(server.connections(), 0);
    }
    // Both values are needed: that an answer was stored, and that the answer is 1.
    ProcessSettings().ConnectNetworkStored = true;
    ProcessSettings().ConnectNetwork = 1;
    // A failure carries a web error status of its own, not the HTTP code: a 500 becomes 8. The
    // last reply has HTTP status 200 and still fails, with 9, so callers must look at ok and not
    // at the HTTP status alone.
    const struct {
        test_http::reply_t reply;
        bool ok;
        int status;
    } cases[] = {
        {{200, "<p>server</p>"}, true, 0},
        {{500, "oops"}, false, 8},
        {{200, "cut", 40}, false, 9},
    };
    for (const auto& c : cases) {
        // Each row gets a fresh server. The handler holds the row by reference, which works
        // because the table outlives every server made in the loop.
        test_http::server_t server([&](const test_http::request_t&) { return c.reply; });
        const online::page_text_t page = online::ReadPage(server.base());
        EXPECT_EQ(page.ok, c.ok) << c.reply.status;
        EXPECT_EQ(page.status, c.status) << c.reply.status;
        // The text is compared only on success; for a failed page the test relies on nothing but
        // ok and the status.
        if (c.ok) EXPECT_EQ(page.html, c.reply.body);
    }
    // Wrapping the expected text in a string compares characters instead of pointers. Status 18
    // still has a text while 19 yields a null pointer, so a caller must check the result before
    // treating it as a string.
    EXPECT_EQ(online::WebErrorStatusText(7), std::string("Timeout."));
    EXPECT_EQ(online::WebErrorStatusText(18), std::string("Valid proxy authentication required."));
    EXPECT_EQ(online::WebErrorStatusText(19), nullptr);
}

// A dialog that records the tabs message, as the start-up dialog waits.
struct waiting_dialog_t {
    std::unique_ptr<platform::dialog_t> dialog = std::make_unique<platform::dialog_t>(1, 0, u"", platform::dialog_font_t{});
    int built = 0;
    waiting_dialog_t() {
        // The procedure keeps a pointer to this object, so the object must stay where it was built
        // for as long as the dialog can receive messages. It counts one message and answers 0 to
        // everything.
        dialog->set_procedure([this](platform::dialog_t&, std::uint32_t message, platform::wparam_t,
                                     platform::lparam_t) -> std::intptr_t {
            if (message == online::startup_dialog::build_tabs_message) ++built;
            return 0;
        });
    }
};

TEST(WebViewEnvironment, SettlesOnceAndTellsTheWaitingDialogOnce) {
    waiting_dialog_t waiting;
    // The request only starts the work: the state is "creating" on return and the dialog has heard
    // nothing. The environment settles later, from a timer of the dialog passed in here.
    online::RequestWebViewEnvironment(*waiting.dialog);
    EXPECT_EQ(online::WebViewEnvironment().state, online::web_view_state_t::creating);
    EXPECT_EQ(waiting.built, 0);
    // One step of the dialog's timers is advanced by hand, so the test needs no real waiting and
    // can look at the state on both sides of the tick.
    waiting.dialog->advance_timers(online::info_page_step_ms);
    EXPECT_EQ(online::WebViewEnvironment().state, online::web_view_state_t::settled);
    EXPECT_TRUE(online::WebViewEnvironment().environment);
    EXPECT_EQ(waiting.built, 1);
    // A late failure keeps the settled environment and tells nobody again.
    online::OnWebViewEnvironmentCreated(false, nullptr);
    EXPECT_TRUE(online::WebViewEnvironment().environment);
    EXPECT_EQ(waiting.built, 1);
    // The environment's state is shared by the whole process, so it is put back to "none" for
    // whatever test runs next.
    online::ResetWebViewEnvironment();
    EXPECT_EQ(online::WebViewEnvironment().state, online::web_view_state_t::none);
    EXPECT_FALSE(online::WebViewEnvironment().environment);
}

TEST(HtmlView, LaysOutPaintsAndFindsLinksWithoutRunningScripts) {
    platform::html_view::view_t view(platform::html_view::create_environment());
    view.set_size(400, 300);
    // If scripts ran, document.write would add a text run "ran"; its absence from the painted runs
    // is the proof that they do not. The last argument is the page's address.
    ASSERT_TRUE(view.load("<html><body style=\"background:#102030\"><p>Hello</p>"
                          "<script>document.write('ran')</script>"
                          "<p><a href=\"https://x.example/\" target=\"_blank\">Link</a></p></body></html>",
                          "file:///doc/index.html"));
    const platform::html_view::paint_t paint = view.paint();
    std::vector<std::string> texts;
    // This points into paint.texts, so the paint result must stay alive and unchanged while the
    // link is used.
    const platform::html_view::text_run_t* link = nullptr;
    for (const auto& t : paint.texts) {
        texts.push_back(t.utf8);
        if (t.utf8 == "Link") link = &t;
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Hello"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "ran"), texts.end());
    ASSERT_TRUE(link);
    ASSERT_FALSE(paint.boxes.empty());
    // The body's background is the first box, behind the others, and #102030 gains a full alpha
    // byte: 0xFF102030.
    EXPECT_EQ(paint.boxes.front().argb, 0xFF102030u);
    // Two pixels in from the run's position is a point inside the link's text, while (390, 290)
    // near the opposite corner has no link under it.
    const auto found = view.link_at(link->x + 2, link->y + 2);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->href, "https://x.example/");
    EXPECT_EQ(found->target, "_blank");
    EXPECT_FALSE(view.link_at(390, 290));

    // A colour set from outside replaces the page's own behind everything.
    view.set_body_background(0xFFFFFFFF);
    const platform::image::picture_t picture = view.render();
    ASSERT_EQ(picture.width, 400u);
    ASSERT_EQ(picture.height, 300u);
    // The pitch counts bytes from one row to the next, so it is applied to the byte pointer first;
    // only then does x count whole 32-bit pixels.
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        return reinterpret_cast<const std::uint32_t*>(picture.pixels.data() + y * picture.pitch)[x];
    };
    // The last pixel of the last row shows that the new background reaches the whole view and not
    // just the part holding text.
    EXPECT_EQ(pixel(399, 299), 0xFFFFFFFFu);
    // Some of the text's pixels are darker than the white behind it.
    bool ink = false;
    // The search covers the top left 200x60 pixels, where the first text lies. On white the low
    // byte is 0xFF, so a value below 0x80 can come only from ink. Both loops test the flag, so the
    // first hit ends the search.
    for (std::uint32_t y = 0; y < 60 && !ink; ++y)
        for (std::uint32_t x = 0; x < 200 && !ink; ++x) ink = (pixel(x, y) & 0xFF) < 0x80;
    EXPECT_TRUE(ink);
}

}  // namespace
