/*
 * Checks how display modes are sorted, filtered and labelled, and how registry values become
 * present parameters, list lines and pad settings. The fixture puts invented adapters and texts
 * behind the global source hooks. A typical test then writes registry values, calls
 * LoadDisplaySettings and reads the results through PresentParameters, DisplayLists and Shell.
 * Those results are shared state that the next load changes, so modes and registry values have to
 * be in place before the call.
 */
#include "app/display_settings.h"

#include "app/registry_settings.h"
#include "app/shell_fixture.h"

using namespace shell;
namespace gpu = platform::gpu;

namespace {
constexpr std::uint32_t x8 = gpu::fmt::x8r8g8b8, r5 = gpu::fmt::r5g6b5;

class DisplaySettingsTest : public ShellTest {
protected:
    // The base fixture goes first. The shared parameters and lists are then emptied, so that no
    // result of an earlier test can satisfy an expectation here.
    void SetUp() override {
        ShellTest::SetUp();
        PresentParameters() = {};
        DisplayLists() = {};
        // A mode reads width, height, refresh rate, format, adapter.
        use(1, {{1280, 720, 60, x8, 0}, {1920, 1080, 60, x8, 0}, {1600, 900, 60, x8, 0}});
        // Turns a text number into "t" and its last digit, so text 8 gives "t8". Labels can then
        // be checked without any language's wording.
        SetDisplayTextSource([](std::uint32_t n) { return u"t" + std::u16string(1, char16_t(u'0' + n % 10)); });
    }
    // The sources are global and would otherwise outlive the test, so both are emptied before the
    // base fixture is taken down.
    void TearDown() override {
        SetDisplayModeSource({});
        SetDisplayTextSource({});
        ShellTest::TearDown();
    }
    // Displays with these modes; the desktop of each is its last mode.
    void use(std::uint32_t adapters, std::vector<display_mode_t> modes, display_mode_t desktop = {1920, 1080, 60, x8, 0}) {
        display_mode_source_t s;
        // The lambdas capture by value because they are called long after use() has returned.
        s.adapter_count = [adapters] { return adapters; };
        s.modes = [modes](std::uint32_t a) {
            std::vector<display_mode_t> out;
            for (auto m : modes)
                if (m.adapter == a) out.push_back(m);
            return out;
        };
        // Every adapter reports the same desktop, whichever modes it was given.
        s.desktop_mode = [desktop](std::uint32_t) { return desktop; };
        // This 1600 x 900 monitor is smaller than the default desktop, which lets a test tell the
        // two limits apart.
        s.monitor_rect = [](std::uint32_t) { return platform::window::rect_t{0, 0, 1600, 900}; };
        SetDisplayModeSource(s);
    }
};
}  // namespace

TEST_F(DisplaySettingsTest, ModesSortByFormatScaleAndSize) {
    std::vector<display_mode_t> modes{{1920, 1200, 60, x8, 0}, {1920, 1080, 60, x8, 0}, {1280, 1024, 60, x8, 0},
                                      {1280, 720, 60, r5, 0}, {1920, 1080, 59, x8, 0}};
    std::sort(modes.begin(), modes.end(), CompareDisplayModes);
    const std::vector<display_mode_t> want{{1280, 720, 60, r5, 0}, {1280, 1024, 60, x8, 0}, {1920, 1080, 59, x8, 0},
                                           {1920, 1080, 60, x8, 0}, {1920, 1200, 60, x8, 0}};
    EXPECT_EQ(modes, want);
    // std::sort needs a strict ordering, so a mode must not come before itself.
    EXPECT_FALSE(CompareDisplayModes(modes[0], modes[0]));
}

TEST_F(DisplaySettingsTest, TheDesktopChoosesAWholeMultipleOfTheDesignSize) {
    const std::vector<display_mode_t> big{{1920, 1080, 60, x8, 0}, {2560, 1440, 60, x8, 0}, {3200, 1800, 60, x8, 0},
                                          {3840, 2160, 60, x8, 0}};
    // 1920 / 1280 and 1080 / 720 are both 1.5, which leaves a whole scale of 1.
    EXPECT_EQ(ChooseDesktopScreenSize(1920, 1080, big), std::make_pair(1280, 720));
    // The desktop is exactly three times 1280 x 720, yet the expected size is the double one.
    EXPECT_EQ(ChooseDesktopScreenSize(3840, 2160, big), std::make_pair(2560, 1440));
    // The result need not be in the list: 1920 x 1080 again comes down to scale 1.
    EXPECT_EQ(ChooseDesktopScreenSize(3840, 2160, {{1920, 1080, 60, x8, 0}}), std::make_pair(1280, 720));
    std::vector<desktop_candidate_t> c{MakeDesktopCandidate(2560, 1440), MakeDesktopCandidate(2700, 1500),
                                       MakeDesktopCandidate(1920, 1080)};
    EXPECT_EQ(PartitionModesByHalfScale(c, 0.05), 2u);
    EXPECT_EQ(MakeDesktopCandidate(2560, 1440).whole_scale, 2);
    // 2560 x 1440 is exactly twice 1280 x 720, and an exact multiple has a waste of 1.0, not 0.
    EXPECT_DOUBLE_EQ(MakeDesktopCandidate(2560, 1440).waste, 1.0);
}

TEST_F(DisplaySettingsTest, WindowAndFullscreenListsKeepWhatFits) {
    use(2, {{1024, 768, 60, x8, 0}, {1024, 768, 75, x8, 0}, {800, 600, 60, r5, 0}, {640, 480, 60, x8, 0},
            {1920, 1080, 60, x8, 0}, {1600, 900, 60, x8, 1}, {1920, 1080, 60, x8, 1}});
    PresentParameters().back_buffer_format = x8;
    PresentParameters().windowed = true;
    std::vector<display_mode_t> list;
    ListMonitorDisplayModes(list, true, 1920, 1080);
    EXPECT_EQ(list, (std::vector<display_mode_t>{{1024, 768, 60, x8, 0}}));
    // Adapter 0 is held to the size passed in, so it keeps 1920 x 1080 although its monitor
    // rectangle is 1600 x 900. Refresh rates now count as separate entries, while 640 x 480 is
    // still left out.
    ListMonitorDisplayModes(list, false, 1920, 1080);
    EXPECT_EQ(list, (std::vector<display_mode_t>{{1024, 768, 60, x8, 0}, {1024, 768, 75, x8, 0},
                                                 {1920, 1080, 60, x8, 0}, {1600, 900, 60, x8, 1}}))
        << "adapter 1 is limited to its monitor";
    EXPECT_TRUE(PresentParameters().windowed) << "the windowed flag is put back";
}

TEST_F(DisplaySettingsTest, LoadingTheSettingsFillsThePresentParametersAndTheBox) {
    RegWriteDword(u"main", u"Vsync", 0);
    LoadDisplaySettings();
    const gpu::present_parameters_t& p = PresentParameters();
    EXPECT_TRUE(p.windowed);
    EXPECT_EQ(p.presentation_interval, gpu::present_interval::immediate);
    EXPECT_EQ(p.back_buffer_width, 1280u);
    EXPECT_EQ(p.back_buffer_height, 720u);
    const display_lists_t& d = DisplayLists();
    ASSERT_EQ(d.lines.size(), 2u);  // 1280 x 720 and 1600 x 900; the desktop's own size is no window size
    // The height is padded to four characters, hence the two spaces before 720.
    EXPECT_EQ(d.lines[0].text, u"1280 x  720");
    EXPECT_EQ(d.selected, 0);

    // Fullscreen on an adapter that is not there: adapter 0 at the desktop's refresh.
    RegWriteDword(u"main", u"Fullscreen", 1);
    // Only adapter 0 exists here, so 3 is out of range and must fall back to 0.
    RegWriteDword(u"main", u"DisplayAdapter", 3);
    RegWriteDword(u"main", u"ScreenWidth", 1920);
    RegWriteDword(u"main", u"ScreenHeight", 1080);
    LoadDisplaySettings();
    EXPECT_FALSE(PresentParameters().windowed);
    EXPECT_EQ(DisplayLists().fullscreen_adapter, 0u);
    EXPECT_EQ(PresentParameters().full_screen_refresh_rate, 60u);
    // The selection is signed and is used as an index below, so a negative value has to stop the
    // test first.
    ASSERT_GE(DisplayLists().selected, 0);
    EXPECT_EQ(DisplayLists().lines[DisplayLists().selected].text, u"1920 x 1080 60Hz");
}

TEST_F(DisplaySettingsTest, ASmallDesktopGets800By600AndOddShapesAreLabelled) {
    // 1100 x 700 cannot hold even 1280 x 720. The aspect expected below is that of the chosen 800
    // x 600, not the desktop's 1.57.
    use(1, {{800, 600, 60, x8, 0}}, {1100, 700, 60, x8, 0});
    LoadDisplaySettings();
    EXPECT_EQ(Shell().screen_width, 800);
    EXPECT_EQ(Shell().screen_height, 600);
    EXPECT_DOUBLE_EQ(DisplayLists().screen_aspect, 4.0 / 3.0);

    // The desktop is large enough for all three sizes. 2560 / 1080 is about 2.37, wider than 16:9,
    // and 1280 / 1024 is 1.25, narrower than 4:3.
    use(1, {{2560, 1080, 60, x8, 0}, {1280, 1024, 60, x8, 0}, {1280, 720, 60, x8, 0}}, {3000, 2000, 60, x8, 0});
    LoadDisplaySettings();
    std::vector<std::u16string> texts;
    for (const auto& l : DisplayLists().lines) texts.push_back(l.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"2560 x 1080 (t8)"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"1280 x 1024 (t9)"), texts.end());
}

TEST_F(DisplaySettingsTest, TheInstalledServicesLabelLinesWithTheLanguagesTexts) {
    // Replaces the fixture's "t" texts. use() comes afterwards so that the invented modes are the
    // ones in force.
    InstallDisplayServices();
    use(1, {{2560, 1080, 60, x8, 0}, {1280, 1024, 60, x8, 0}, {1280, 720, 60, x8, 0}}, {3000, 2000, 60, x8, 0});
    LoadDisplaySettings();
    std::vector<std::u16string> texts;
    for (const auto& l : DisplayLists().lines) texts.push_back(l.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"2560 x 1080 (Wider Than Standard)"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"1280 x 1024 (Taller Than Standard)"), texts.end());
}

TEST_F(DisplaySettingsTest, PadSettingsFromTheRegistry) {
    EXPECT_TRUE(ReadPadSettings().enabled);
    EXPECT_EQ(ReadPadSettings().mode, 0);
    // With nothing stored, the kind follows the argument.
    EXPECT_EQ(ReadPadIdentity(0).kind, 0);
    EXPECT_EQ(ReadPadIdentity(1).kind, 1);
    WritePadState(0);
    EXPECT_FALSE(RegValueExists(u"main", u"PadState")) << "0 is not written when nothing is stored";
    WritePadState(1);
    EXPECT_EQ(ReadPadSettings().mode, 1);
    RegWriteDword(u"main", u"PadEnable", 0);
    EXPECT_FALSE(ReadPadSettings().enabled);
    // A stored number overrides the argument: 1 is passed below, but kind and index both come back
    // as 2.
    RegWriteDword(u"main", u"PadIdentity", 2);
    const pad_identity_t xinput = ReadPadIdentity(1);
    EXPECT_EQ(xinput.kind, 2);
    EXPECT_EQ(xinput.index, 2);
    const std::array<std::byte, 16> guid{std::byte{1}, std::byte{2}};
    // The same value name now holds 16 binary bytes, so the stored type decides how it is read.
    // Byte 1 of the result shows that the bytes are carried over in order.
    RegWriteValue(u"main", u"PadIdentity", platform::registry::value_type_t::binary, guid);
    const pad_identity_t direct = ReadPadIdentity(1);
    EXPECT_EQ(direct.kind, 3);
    EXPECT_EQ(direct.identity[1], 2);
}

TEST_F(DisplaySettingsTest, TheAdapterIsUsableBeforeTheDeviceExists) {
    // The first start: a Direct3D object, no device, and a monitor that
    // offers no smaller window size.
    use(1, {}, {1920, 1080, 60, x8, 0});
    LoadDisplaySettings();
    EXPECT_TRUE(DisplayLists().window_sizes.empty()) << "no Direct3D object: nothing to offer";

    ASSERT_TRUE(D3DApplication::CreateD3D(false));
    ASSERT_EQ(GetD3DDevice(), nullptr);
    LoadDisplaySettings();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    // Only sizes are compared. 1920 x 1080 is 1.5 times the design size, so both candidates are
    // 1280 x 720 and a single entry must remain.
    for (const display_mode_t& m : DisplayLists().window_sizes) sizes.emplace_back(m.width, m.height);
    // The design size; the desktop's screen size is that same size here.
    EXPECT_EQ(sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1280, 720}}));
    const D3DApplication& owner = *GetD3DApplication();
    // Both low bits must be set; the mask ignores any others.
    EXPECT_EQ(owner.support_flags & 3u, 3u);
    EXPECT_TRUE(owner.caps.caps3 & gpu::caps3::alpha_fullscreen_flip_or_discard) << "the adapter's capabilities";
    EXPECT_FALSE(owner.caps_read) << "no device has told its limits yet";

    // Comes after the last use of owner, which refers to the application object.
    D3DApplication::Release();
}
