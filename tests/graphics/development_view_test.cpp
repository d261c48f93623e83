/*
 * Checks that a development view described in JSON becomes a running process with the items it
 * lists, and that a bad description is logged and shows nothing. The fixture moves the program
 * root to a folder under the test's home and registers an item kind that reports back into the
 * fixture. Starting a view reads the file from that folder; updates and draws of the top process
 * then reach the items, which add to the fixture's counters.
 */
#include "graphics/development_view.h"

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "files/file_names.h"
#include "graphics_fixture.h"
#include "olib/process.h"

namespace {

class DevelopmentViewTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "view");
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = program_;
        SetFileNameRoots(roots);
        // A kind of the test's own: counts its updates and draws.
        graphics::RegisterViewKind("probe", [this](const nlohmann::json& entry, const graphics::view_log_t& log)
                                                -> std::unique_ptr<graphics::view_item_t> {
            if (!entry.contains("label")) {
                log("a probe needs a label");
                // A null item drops only this entry: the view still starts with the others, as the
                // first test's count of 1 from three entries shows.
                return nullptr;
            }
            log("probe " + entry["label"].get<std::string>());
            struct probe_t final : graphics::view_item_t {
                // Not owned: the item writes to the fixture's counters through this pointer, so it
                // must not be updated or drawn once the fixture is gone.
                DevelopmentViewTest* test;
                void update(double seconds) override { test->updated += seconds; }
                void draw() override { ++test->drawn; }
            };
            auto item = std::make_unique<probe_t>();
            item->test = this;
            return item;
        });
    }
    void TearDown() override {
        // Comes first, while the fixture that the items point to still exists. It also runs when
        // the test has already ended its view or never got one started.
        graphics::EndDevelopmentView();
        SetFileNameRoots(DefaultFileNameRoots());
        GraphicsTest::TearDown();
    }
    void write_view(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the whole text is on disk
        // before a view is started from it.
        std::ofstream(program_ / "view" / (name + ".json")) << text;
    }

    std::filesystem::path program_;
    double updated = 0;
    int drawn = 0;
};

TEST_F(DevelopmentViewTest, ShowsTheItemsItKnowsOnTopAndSaysWhatItSkips) {
    write_view("probes", R"({"items": [{"kind": "probe", "label": "one"}, {"kind": "probe"}, {"kind": "comet"}]})");
    ASSERT_TRUE(graphics::StartDevelopmentView(u"probes"));
    ASSERT_TRUE(CProcess::IsTopNamed("View"));
    EXPECT_EQ(graphics::DevelopmentViewItemCount(), 1u);
    const std::string log = log_utf8();
    // The factory logs only its own words, such as "probe one"; the "view probes: " in front comes
    // from the log function it is handed.
    for (const char* line : {"view probes: probe one", "view probes: a probe needs a label",
                             "view probes: an entry of unknown kind \"comet\" is skipped",
                             "view probes: showing 1 item(s)"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    CProcess::Top()->Update(0.25);
    CProcess::Top()->Draw();
    // The probe sums the seconds it is given, so exactly 0.25 means one update reached it, with
    // the time unchanged.
    EXPECT_DOUBLE_EQ(updated, 0.25);
    EXPECT_EQ(drawn, 1);

    graphics::EndDevelopmentView();
    EXPECT_FALSE(graphics::DevelopmentViewRunning());
    EXPECT_FALSE(CProcess::IsTopNamed("View"));
}

TEST_F(DevelopmentViewTest, AMissingOrMalformedViewIsLoggedAndNotShown) {
    const struct {
        const char16_t* name;
        const char* text;  // null: no file
        const char* line;
    } cases[] = {
        {u"absent", nullptr, "view absent: cannot read \"view\\absent.json\""},
        {u"broken", "{\"items\": [", "view broken: \"view\\broken.json\" is no view"},
        {u"listless", "{\"things\": []}", "view listless: \"view\\listless.json\" is no view"},
    };
    for (const auto& c : cases) {
        if (c.text) write_view(platform::text::utf16_to_utf8(c.name), c.text);
        EXPECT_FALSE(graphics::StartDevelopmentView(c.name));
        EXPECT_FALSE(graphics::DevelopmentViewRunning());
        // The log may still hold the lines of earlier cases, but each expected line contains its
        // own view's name, so an earlier case cannot satisfy a later one.
        EXPECT_NE(log_utf8().find(c.line), std::string::npos) << c.line;
    }
}

}  // namespace
