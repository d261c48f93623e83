// The System information page: the driver versions, the drive list and
// its choice, the facts of a record, the detailed view of the log, its
// colours and font, and the adapter and sound device of a running program.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/d3d_application.h"
#include "app/dialog_presenter.h"
#include "app/settings_pages.h"
#include "app/settings_system_page.h"
#include "app/size_format.h"
#include "files/ui_resources.h"
#include "files/ui_text_tables.h"
#include "platform/clipboard.h"
#include "platform/window.h"
#include "platform/text.h"
#include "sound_fixture.h"

namespace {

using namespace shell::system_page;
namespace input = platform::dialog_input;
namespace si = platform::sysinfo;

// The 64-bit version holds four 16-bit words, the first number in the top bits. Padding differs by
// place: the first word is printed as it is, the second and third with at least two digits, the
// last with at least four. So 6, 1, 7600, 16385 gives 6.01.7600.16385 and zero gives 0.00.00.0000.
// Padding sets a minimum width only, so 65535 is shown whole in each place.
TEST(SystemInfoPageVersions, FourWordsHighToLow) {
    struct row_t {
        std::uint64_t version;
        std::u16string shown;
    };
    const row_t rows[] = {
        {10ull << 48 | 18ull << 32 | 15ull << 16 | 4256, u"10.18.15.4256"},
        {6ull << 48 | 1ull << 32 | 7600ull << 16 | 16385, u"6.01.7600.16385"},
        {0, u"0.00.00.0000"},
        {0xFFFFFFFFFFFFFFFFull, u"65535.65535.65535.65535"},
    };
    for (const row_t& r : rows) EXPECT_EQ(FormatDriverVersion(r.version), r.shown) << r.version;
    // The sound device's words are ints: only their low 16 bits count.
    EXPECT_EQ(FormatDriverVersion(std::array<int, 4>{6, 1, 7600, 16385}), u"6.01.7600.16385");
    // 0x10001 loses its upper half and becomes 1, and -1 becomes 65535. Printing the ints unmasked
    // would give 65537 and a minus sign.
    EXPECT_EQ(FormatDriverVersion(std::array<int, 4>{0x10001, 2, -1, 0}), u"1.02.65535.0000");
}

TEST(SystemInfoPageLog, WholeUnitsWithoutTheByteOrderMark) {
    // The bytes are UTF-16 with the low byte first: FF FE is the byte order mark, and 42 30 makes
    // U+3042. Eleven bytes give five units with one byte over, so 'Z' has no partner and is
    // dropped.
    const std::vector<std::uint8_t> log = {0xFF, 0xFE, 'A', 0, 0x42, 0x30, '\r', 0, '\n', 0, 'Z'};
    EXPECT_EQ(LogViewText(log), u"A\u3042\r\n") << "the odd last byte is no unit";
    EXPECT_EQ(LogViewText({}), u"");
    // Without a mark the first unit is already text and must stay; the mark is removed only where
    // it is present.
    const std::vector<std::uint8_t> unmarked = {'x', 0};
    EXPECT_EQ(LogViewText(unmarked), u"x");
}

// Builds one entry of the drive table. File system and label are the same for each entry, so the
// description tests can count on "ext4 [DATA]". The mount point is either a bare letter, which
// cannot be asked for its space, or a real folder.
drive_entry_t drive(const std::string& mount, std::uint32_t flags, si::drive_type_t type = si::drive_type_t::fixed) {
    drive_entry_t d;
    d.volume.mount_point = mount;
    d.volume.type = type;
    d.volume.fs_type = "ext4";
    d.volume.label = "DATA";
    d.flags = flags;
    return d;
}

constexpr std::uint32_t present = drive_flag::exists | drive_flag::fixed;
// Adds to the flags of a present drive, because a drive that holds the temporary folder must also
// count as existing to be listed.
constexpr std::uint32_t temporary = present | drive_flag::temporary;

// The choice is a row of the list, not an index of the table. With A absent, C present and D
// temporary, D is table entry 2 but list row 1, so 1 is returned while the row's item data is 2.
// Without a temporary drive row 0 is chosen, and an empty list has no selection.
TEST(SystemInfoPageDrives, ListAndFirstChoice) {
    struct row_t {
        const char* name;
        std::vector<drive_entry_t> drives;
        std::vector<std::u16string> lines;
        std::int32_t chosen;
    };
    const row_t rows[] = {
        {"the last temporary-folder drive", {drive("C", temporary), drive("D", temporary)}, {u" C: ", u" D: "}, 1},
        {"no temporary folder: the first", {drive("C", present), drive("D", present)}, {u" C: ", u" D: "}, 0},
        {"a temporary drive before others", {drive("C", temporary), drive("D", present), drive("E", present)},
         {u" C: ", u" D: ", u" E: "}, 0},
        {"an entry of 0 is no drive", {drive("A", 0), drive("C", present), drive("D", temporary)}, {u" C: ", u" D: "}, 1},
        {"no drives", {}, {}, platform::item_list_t::no_selection},
    };
    // One list serves all rows and starts with a foreign line, so a fill that does not clear the
    // old content first fails at the first row.
    platform::combo_box_t list(1356, platform::window_class::combo_box, 0, u"");
    (void)list.add_string(u"left from before");
    for (const row_t& r : rows) {
        EXPECT_EQ(FillDriveList(list, r.drives), r.chosen) << r.name;
        EXPECT_EQ(list.cur_sel(), r.chosen) << r.name;
        std::vector<std::u16string> lines;
        for (std::int32_t i = 0; i < list.count(); ++i) lines.emplace_back(list.line_text(i));
        EXPECT_EQ(lines, r.lines) << r.name;
        // Each line keeps its drive's index in the table.
        for (std::int32_t i = 0; i < list.count(); ++i) {
            const auto index = static_cast<std::size_t>(list.item_data(i));
            // An assertion rather than an expectation, because the next statement uses the index
            // to reach into the table.
            ASSERT_LT(index, r.drives.size()) << r.name;
            EXPECT_EQ(u" " + platform::text::utf8_to_utf16(r.drives[index].volume.mount_point.string()) + u": ",
                      lines[std::size_t(i)])
                << r.name;
        }
    }
}

// Only fixed and RAM drives show the file system and the label; the other kinds shown here give
// their name alone, although their records carry the same ext4 and DATA.
TEST(SystemInfoPageDrives, DescriptionByKind) {
    DriveInfo disk(drive("/nonexistent-mount", present).volume);
    EXPECT_EQ(DriveDescription(disk), u"HDD ext4 [DATA]");
    // Changing the type of the same object changes the text, so the description is worked out from
    // the fields at each call.
    disk.drive_type = si::drive_type_t::ramdisk;
    EXPECT_EQ(DriveDescription(disk), u"RAM Drive ext4 [DATA]");
    const DriveInfo removable(drive("/media/stick", present, si::drive_type_t::removable).volume);
    EXPECT_EQ(DriveDescription(removable), u"Removable");
    EXPECT_EQ(DriveDescription(DriveInfo(drive("/net", present, si::drive_type_t::remote).volume)), u"Remote Drive");
    EXPECT_EQ(DriveDescription(DriveInfo(drive("/cd", present, si::drive_type_t::cdrom).volume)), u"ODD");
}

// Holds a record with known facts and the page opened on it. The page receives the record by
// pointer, so info_ is declared before page_ and is destroyed after it.
class SystemInfoPageTest : public SoundTest {
protected:
    // The log is written before a test opens the page, since the page takes its text on opening.
    // Of the two temporary drives only the second, home_, is a folder whose space can be asked, so
    // the two give different size boxes.
    void SetUp() override {
        SoundTest::SetUp();
        info_.processor_name = u"Test CPU 9000";
        info_.processor_clock = 2'660'000'000;
        info_.memory.total_phys = 8ull << 30;
        info_.os_text = u"Test OS (x86_64) Ver.6.1.7600 ";
        info_.drives = {drive("C", temporary), drive(home_.string(), temporary)};
        write_log(u"\uFEFFProduct: test\r\nSecond line\r\n");
    }
    // The page goes before the base fixture is taken down. The check covers a test that is skipped
    // before it opens a page. A test may already have destroyed the page itself, so this can be
    // the second destroy of the same dialog.
    void TearDown() override {
        if (page_) page_->destroy();
        page_.reset();
        SoundTest::TearDown();
    }

    void write_log(std::u16string_view text) {
        std::ofstream out(log_file_, std::ios::binary | std::ios::trunc);
        // Writes each unit low byte first whatever the machine's byte order, so U+FEFF becomes FF
        // FE. The binary mode keeps the line ends exactly as given.
        for (const char16_t c : text) out.put(char(c & 0xFF)).put(char(c >> 8));
    }

    // The procedure must be set before the init message is sent, as that message is what hands it
    // the record. A null record makes the page use the process's own. The returned reference lasts
    // until TearDown or the next call.
    platform::dialog_t& open(const SystemInformation* info) {
        page_ = ui_resources::CreateDialogResource(135);
        EXPECT_TRUE(page_);
        page_->set_procedure(shell::SystemInfoPageProc);
        page_->send(platform::dm::initdialog, 0, reinterpret_cast<platform::lparam_t>(info));
        return *page_;
    }

    static void expect_facts_shown(const platform::dialog_t& page, const char* when) {
        for (const std::int32_t id : fact_controls) {
            EXPECT_TRUE(page.item(id)->visible()) << id << " " << when;
            EXPECT_TRUE(page.item(id)->enabled()) << id << " " << when;
        }
        EXPECT_FALSE(page.item(id_log_view)->visible()) << when;
    }

    SystemInformation info_;
    std::unique_ptr<platform::dialog_t> page_;
};

TEST_F(SystemInfoPageTest, OpensWithTheRecordsFactsAndTheTemporaryDrive) {
    platform::dialog_t& page = open(&info_);
    EXPECT_EQ(page.item_text(id_cpu), u"Test CPU 9000");
    EXPECT_EQ(page.item_text(id_clock), u"2.66GHz");
    EXPECT_EQ(page.item_text(id_memory), u"8.00GB");
    EXPECT_EQ(page.item_text(id_os), info_.os_text);

    // Both drives hold the temporary folder: the second is chosen, and the
    // boxes show what it holds now.
    const platform::combo_box_t* list = page.combo_box(id_drive_list);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->cur_sel(), 1);
    EXPECT_EQ(page.item_text(id_drive_description), u"HDD ext4 [DATA]");
    const auto space = si::volume_space(home_);
    ASSERT_TRUE(space);
    // Total space is compared exactly, but the free space only has to be there, because it can
    // change between the page's query and this one.
    EXPECT_EQ(page.item_text(id_drive_total), platform::text::utf8_to_utf16(FormatDiskSize(space->total)));
    EXPECT_FALSE(page.item_text(id_drive_free).empty());

    // Another drive: a mount point that cannot be asked has no space.
    ASSERT_TRUE(input::choose_item(page, id_drive_list, 0));
    EXPECT_EQ(page.item_text(id_drive_total), u"0byte");
    EXPECT_EQ(page.item_text(id_drive_free), u"0byte");

    // No device owner and no sound device.
    EXPECT_EQ(page.item_text(id_graphics), u"");
    EXPECT_EQ(page.item_text(id_graphics_version), u"0.00.00.0000");
    EXPECT_EQ(page.item_text(id_sound), u"");
    EXPECT_EQ(page.item_text(id_sound_version), u"0.00.00.0000");

    EXPECT_EQ(page.item(id_detailed_view)->tooltip(), orvik::UI::get_ui_text(UiText::system_texts, 30));
    EXPECT_EQ(page.item(id_copy)->tooltip(), orvik::UI::get_ui_text(UiText::system_texts, 31));
}

TEST_F(SystemInfoPageTest, NoDriveClearsTheDriveBoxes) {
    info_.drives.clear();
    platform::dialog_t& page = open(&info_);
    for (const std::int32_t id : {id_drive_description, id_drive_free, id_drive_total}) {
        (void)page.set_item_text(id, u"stale");
        // The stale text is put in first, so an empty box afterwards is the work of the selection
        // message and not left over from opening.
        EXPECT_EQ(page.send_command(id_drive_list, platform::cbn::selchange), 1);
        EXPECT_EQ(page.item_text(id), u"") << id;
    }
}

TEST_F(SystemInfoPageTest, DetailedViewShowsTheLogInItsOwnLooks) {
    platform::dialog_t& page = open(&info_);
    expect_facts_shown(page, "at first");
    EXPECT_EQ(page.button_state(id_detailed_view), platform::bst::unchecked);
    const platform::control_t& view = *page.item(id_log_view);
    // rfind with position 0 tests for a prefix, so the log may hold more lines after these two.
    EXPECT_EQ(page.item_text(id_log_view).rfind(u"Product: test\r\nSecond line\r\n", 0), 0u)
        << platform::text::utf16_to_utf8(page.item_text(id_log_view));
    ASSERT_TRUE(view.colors());
    EXPECT_EQ(*view.colors(), (platform::control_colors_t{platform::rgb(200, 200, 200), platform::rgb(30, 30, 30)}));
    EXPECT_EQ(view.font(), LogViewFont(1.0f));

    // The second round shows that switching back restores a state from which the switch works
    // again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(input::click(page, id_detailed_view));
        for (const std::int32_t id : fact_controls) {
            EXPECT_FALSE(page.item(id)->visible()) << id;
            EXPECT_FALSE(page.item(id)->enabled()) << id;
        }
        EXPECT_TRUE(view.visible());
        EXPECT_TRUE(view.enabled());
        ASSERT_TRUE(input::click(page, id_detailed_view));
        expect_facts_shown(page, "after switching back");
    }

    // The view's font follows the DPI the dialog passes on, and is drawn
    // twice as high at twice the DPI.
    EXPECT_EQ(page.send(shell::settings_page_rescale, platform::make_wparam(0, 192), 1), 1);
    EXPECT_EQ(view.font(), LogViewFont(2.0f));
    // The size is compared only where a font is available.
    if (const auto one = LogViewFont(1.0f)) {
        EXPECT_FLOAT_EQ(shell::DialogFontPixels(*view.font(), 2.0f), 2 * shell::DialogFontPixels(*one, 1.0f));
    }

    // Leaving the page forgets the view's looks and its copy of the log.
    page.destroy();
    // The reference is still valid here: destroy ends the dialog, but page_ keeps the object and
    // its controls until TearDown.
    EXPECT_FALSE(view.colors());
    EXPECT_FALSE(view.font());
    EXPECT_EQ(view.text(), u"");
}

TEST_F(SystemInfoPageTest, CopyPutsTheLogOnTheClipboardOnlyWhenPressed) {
    std::string error;
    // The clipboard needs a running video system, so a machine without one skips the test.
    if (!platform::window::init_video(error)) GTEST_SKIP() << error;
    ASSERT_TRUE(platform::clipboard::set_text(u"before"));
    platform::dialog_t& page = open(&info_);
    EXPECT_EQ(platform::clipboard::get_text(), u"before") << "opening the page copies nothing";
    ASSERT_TRUE(input::click(page, id_copy));
    const std::optional<std::u16string> copied = platform::clipboard::get_text();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->rfind(u"Product: test\r\nSecond line\r\n", 0), 0u) << platform::text::utf16_to_utf8(*copied);
}

TEST_F(SystemInfoPageTest, UnreadableLogLeavesTheViewEmpty) {
    std::filesystem::remove(log_file_);
    // Both steps come before the page is opened, as that is when the log is read.
    orvik::LOG::set_log_file_path(u"");
    platform::dialog_t& page = open(&info_);
    EXPECT_EQ(page.item_text(id_log_view), u"");
    EXPECT_EQ(page.item_text(id_cpu), u"Test CPU 9000") << "the facts do not need the log";
}

TEST_F(SystemInfoPageTest, TheRunningAdapterAndSoundDevice) {
    open_device();
    open_sound();
    const platform::gpu::adapter_identifier_t& adapter = shell::GetD3DApplication()->adapter_identifier;
    const shell::DirectSound& sound = *shell::GetDirectSound();
    // Without an argument the page shows the process's record.
    platform::dialog_t& page = open(nullptr);
    // The call returns the record of the process, the one the page fell back to when it was given
    // null.
    const SystemInformation* process = WriteSystemInformation();
    EXPECT_EQ(page.item_text(id_cpu), process->processor_name);
    EXPECT_EQ(page.combo_box(id_drive_list)->count(), static_cast<std::int32_t>(process->drives.size()));

    // An empty description would match an empty box and prove nothing; the check against
    // 0.00.00.0000 below does the same for the sound version.
    EXPECT_FALSE(adapter.description.empty());
    EXPECT_EQ(page.item_text(id_graphics), platform::text::utf8_to_utf16(adapter.description));
    EXPECT_EQ(page.item_text(id_graphics_version), FormatDriverVersion(adapter.driver_version));
    EXPECT_EQ(page.item_text(id_sound), platform::text::utf8_to_utf16(sound.description.name));
    EXPECT_EQ(page.item_text(id_sound_version), FormatDriverVersion(sound.description.version));
    EXPECT_NE(page.item_text(id_sound_version), u"0.00.00.0000");
}

}  // namespace
