/*
 * Writes image, number and voice tables as files into a temporary program folder and checks the
 * lookups that read them. The tables are shared by the process, so each write is followed by a
 * reset that makes the next lookup read the new file, and the fixture resets them once more at the
 * end. The last test follows an image record further, through an installed service into the view
 * that widgets use.
 */
#include "data/media_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "files/data_fixture.h"
#include "ui/image_records.h"

namespace {

using orvik::imageinf_t;
using orvik::numbersinf_t;
using orvik::sound::voiceinf_t;

// The three tables' files in a program folder of the test's own; every
// table reads its file again on its next use.
class MediaRecordsTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the tables let go of their records while the
    // folder still exists.
    ~MediaRecordsTest() override { reset_tables(); }

    // The record size and count in the file come from the vector, so one helper serves all three
    // tables. Resetting has to follow the write, or a table already loaded would keep its former
    // records.
    template <typename R>
    void put(const std::string& name, const std::vector<R>& records) {
        folder_.write_bytes("data/" + name + ".dat",
                            orvik::FLD::make_file(1, sizeof(R), records.data(), static_cast<std::uint32_t>(records.size())));
        reset_tables();
    }
    static void reset_tables() {
        orvik::image_table().release();
        orvik::image_table().set_needs_load();
        orvik::numbers_table().release();
        orvik::numbers_table().set_needs_load();
        orvik::sound::voice_table().release();
        orvik::sound::voice_table().set_needs_load();
    }

    // The values are chosen to be told apart after a copy: one anchor is not a number, the other
    // is 4, and the rectangle's edges all differ while width (40 - 16) and height (32 - 8) both
    // come to 24.
    static imageinf_t image(std::int32_t id, std::int32_t code, const std::string& name) {
        imageinf_t r {};
        r.id = id;
        r.code = code;
        r.anchor_x = std::nanf("");
        r.anchor_y = 4.0f;
        r.rect[0] = 16.0f;
        r.rect[1] = 8.0f;
        r.rect[2] = 40.0f;
        r.rect[3] = 32.0f;
        // The record starts zeroed, so a shorter name ends in zero bytes; a name as long as the
        // field fills it and leaves no terminator.
        std::memcpy(r.file_name, name.data(), std::min(name.size(), sizeof r.file_name));
        return r;
    }
    // A row of a number set: its entries' indexes, the first value of each
    // telling rows apart.
    static numbersinf_t numbers(std::int32_t key, std::vector<std::uint32_t> indexes, std::uint32_t tag) {
        numbersinf_t r {};
        r.key = key;
        // Zero is a valid index, so a zeroed entry would count as index 0. Every entry is marked
        // empty before the wanted ones are filled.
        for (auto& e : r.entries) e.index = numbersinf_t::empty_entry;
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            r.entries[i].index = indexes[i];
            r.entries[i].values[0] = tag;
        }
        return r;
    }

    // Has to be declared before program_, which is built from its path and is destroyed first.
    files_test::temp_folder_t folder_;
    files_test::program_folder_t program_ {folder_.path()};
};

// Id 51 occurs twice with codes 0x21 and 0x99, and the lookup must answer the first. The ids are
// out of order in the file as well, so the lookup can't depend on file order.
TEST_F(MediaRecordsTest, ImagesByIdFirstRecordOfAnIdWins) {
    put<imageinf_t>("btImage", {image(51, 0x21, "icons"), image(3, 0x0A, "items"), image(51, 0x99, "late")});
    const imageinf_t* element = orvik::Info::find_imageinf(51);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->code, 0x21);
    EXPECT_EQ(orvik::image_file_name(*element), u"icons");
    EXPECT_EQ(element->width(), 24.0f);
    EXPECT_EQ(element->height(), 24.0f);
    ASSERT_TRUE(orvik::Info::find_imageinf(3));
    EXPECT_EQ(orvik::Info::find_imageinf(3)->code, 0x0A);
    EXPECT_FALSE(orvik::Info::find_imageinf(4));
    // The whole table is still there for walks.
    EXPECT_EQ(orvik::image_table().size(), 3u);
}

TEST_F(MediaRecordsTest, AFullFileNameIsReadOnlyInsideItsField) {
    // Two records back to back: the first name runs into the second record.
    const std::string full(48, 'n');
    // The second record's id and name consist of the letter 'o' (0x6F), so a read running on into
    // them meets letters where a zero byte might otherwise have ended it.
    put<imageinf_t>("btImage", {image(1, 0, full), image(0x6F6F6F6F, 0, "oooo")});
    ASSERT_TRUE(orvik::Info::find_imageinf(1));
    EXPECT_EQ(orvik::image_file_name(*orvik::Info::find_imageinf(1)), std::u16string(48, u'n'));
    EXPECT_EQ(orvik::image_file_name(image(2, 0, "")), u"");
}

// No file is written here, so every lookup meets a missing table and has to answer null or empty.
TEST_F(MediaRecordsTest, MissingTablesAnswerNothing) {
    EXPECT_FALSE(orvik::Info::find_imageinf(1));
    EXPECT_TRUE(orvik::Info::find_numbersinf(1).empty());
    EXPECT_TRUE(orvik::gather_numbers(1).empty());
    EXPECT_FALSE(orvik::Info::find_voiceinf(orvik::make_voice_id(1, 1, 1)));
}

// The rows of key 5 lie at positions 0, 2 and 4 and must come back as one run with tags 1, 3, 5,
// which a sort that reorders equal keys could break.
TEST_F(MediaRecordsTest, NumberSetsAreSortedRunsInFileOrder) {
    put<numbersinf_t>("btNumbers", {numbers(5, {0, 1}, 1), numbers(-3, {0}, 2), numbers(5, {2}, 3),
                                    numbers(9, {0}, 4), numbers(5, {1, 3}, 5)});
    struct case_t {
        std::int32_t key;
        std::vector<std::uint32_t> tags;
    };
    // The absent keys test each kind of gap: -4 lies below the smallest key, 10 above the largest,
    // and 0 and 4 between two that exist.
    const case_t cases[] = {{5, {1, 3, 5}}, {-3, {2}}, {9, {4}}, {0, {}}, {4, {}}, {10, {}}, {-4, {}}};
    for (const case_t& c : cases) {
        std::vector<std::uint32_t> tags;
        for (const numbersinf_t& r : orvik::Info::find_numbersinf(c.key)) {
            EXPECT_EQ(r.key, c.key);
            tags.push_back(r.entries[0].values[0]);
        }
        EXPECT_EQ(tags, c.tags) << "key " << c.key;
    }
}

TEST_F(MediaRecordsTest, GatheredEntriesFollowTableOrderAndSkipEmptyOnes) {
    // Set 5 over three records: index 1 comes from the last record that has
    // it, empty entries add nothing, another set's rows are not taken.
    put<numbersinf_t>("btNumbers", {numbers(5, {0, 1}, 1), numbers(6, {7}, 9), numbers(5, {2}, 3), numbers(5, {1}, 5)});
    const auto set = orvik::gather_numbers(5);
    // Index 1 is in the first and the last row of set 5 and counts once, so three entries remain;
    // index 7 belongs to set 6.
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set.at(0).values[0], 1u);
    EXPECT_EQ(set.at(1).values[0], 5u);
    EXPECT_EQ(set.at(2).values[0], 3u);
    EXPECT_FALSE(set.count(numbersinf_t::empty_entry));
}

TEST_F(MediaRecordsTest, VoicesByIdInTheSoundFrontsTable) {
    std::vector<voiceinf_t> records(3);
    records[0].key0 = 0;  // the character record of character 2
    records[0].group = 2;
    records[0].group_priority = 7;
    records[1].key0 = 1001;
    records[1].key1 = 3;
    records[1].group = 2;
    records[2].key0 = 1001;
    records[2].key1 = 2;
    records[2].group = 3;
    put("btVoice", records);

    // The id is made from key0, key1 and group in that order, which matches records[1].
    const voiceinf_t* voice = orvik::Info::find_voiceinf(orvik::make_voice_id(1001, 3, 2));
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->key1, 3);
    EXPECT_EQ(voice->group, 2);
    // The same record the sound front plays from: one table for the file.
    EXPECT_EQ(voice, orvik::sound::voice_table().find(voiceinf_t::get_key(records[1])));
    ASSERT_TRUE(orvik::Info::find_voiceinf(orvik::make_voice_id(0, 0, 2)));
    EXPECT_EQ(orvik::Info::find_voiceinf(orvik::make_voice_id(0, 0, 2))->group_priority, 7);
    // Number and character are not interchangeable.
    ASSERT_TRUE(orvik::Info::find_voiceinf(orvik::make_voice_id(1001, 2, 3)));
    EXPECT_EQ(orvik::Info::find_voiceinf(orvik::make_voice_id(1001, 2, 3))->group, 3);
    // Each part of these two ids occurs in some record with key0 1001, but not in this
    // combination, so a lookup that ignored one part would wrongly find something.
    EXPECT_FALSE(orvik::Info::find_voiceinf(orvik::make_voice_id(1001, 2, 2)));
    EXPECT_FALSE(orvik::Info::find_voiceinf(orvik::make_voice_id(1001, 3, 3)));
}

// The service turns the data record into the widgets' form: code becomes icon_number, the four
// rectangle values become left, top, right and bottom, and the name is widened, even when it fills
// its field.
TEST_F(MediaRecordsTest, WidgetsLookupAnswersTheDataRecordThroughTheService) {
    put<imageinf_t>("btImage", {image(250, 0x30, "icons"), image(51, 0x21, std::string(48, 'x'))});
    auto service = std::make_shared<orvik::Info::data_image_record_service_t>();
    orvik::Info::ImageRecordService.install(service);

    const orvik::Info::imageinf_t* view = orvik::Info::find_image_view(250);
    // Uninstalled before the first ASSERT, which would leave the test early and keep the service
    // installed for later ones. The view stays usable because the local pointer still holds the
    // service.
    orvik::Info::ImageRecordService.uninstall();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->id, 250);
    EXPECT_EQ(view->icon_number, 0x30);
    // A NaN is unequal to itself, so a plain comparison would fail here.
    EXPECT_TRUE(std::isnan(view->anchor_x));
    EXPECT_EQ(view->anchor_y, 4.0f);
    EXPECT_EQ(view->left, 16.0f);
    EXPECT_EQ(view->top, 8.0f);
    EXPECT_EQ(view->right, 40.0f);
    EXPECT_EQ(view->bottom, 32.0f);
    EXPECT_EQ(view->file_name, u"icons");
    EXPECT_EQ(service->find_imageinf(250), view);  // made once, kept
    ASSERT_TRUE(service->find_imageinf(51));
    EXPECT_EQ(service->find_imageinf(51)->file_name, std::u16string(48, u'x'));
    EXPECT_FALSE(service->find_imageinf(52));
}

}  // namespace
