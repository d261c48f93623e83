/*
 * Checks the helpers that read mesh files: splitting texture names, deriving companion file names,
 * collecting material names ahead of the mesh load, and decoding three kinds of user data. Most
 * tests are tables of inputs and wanted results. The user data is built byte by byte from small
 * packing helpers, so that truncated and oversized counts can be tried. One more test runs an
 * event table through the real X file reader, to show that its layout matches the hand-made bytes.
 */
#include "graphics/mesh_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/xfile_writer.h"
#include "olib/log_stream.h"
#include "platform/math.h"

namespace {

using graphics::MaterialNameList;
namespace hr = platform::hr;
namespace xf = platform::xfile;

// Views the string without copying it, so the string must outlive the span; callers pass named
// strings for that reason.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Keeps the debugger lines of one test.
struct log_capture_t {
    // Owned copies, since the views handed to the callback need not outlive the call.
    std::vector<std::u16string> lines;
    log_capture_t() {
        // The callback holds this, so the destructor has to clear it before the lines go away.
        orvik::LOG::set_debug_output([this](std::u16string_view line) { lines.emplace_back(line); });
    }
    ~log_capture_t() { orvik::LOG::set_debug_output({}); }
};

// Two top-level materials, then meshes whose lists name, reference and leave
// unnamed their materials; a mesh inside an animation is not entered.
const std::string pre_pass_fixture = R"(xof 0303txt 0032
Material Red { 1.0; 0.0; 0.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
Material Blue { 0.0; 0.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
Frame Root {
 Mesh Body {
  3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;;
  1; 3; 0, 1, 2;;
  MeshMaterialList {
   2; 1; 0;;
   { Blue }
   Material { 1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
  }
  MeshMaterialName { 2; "x", "y"; }
 }
 Frame Child {
  Mesh Arm {
   3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;;
   1; 3; 0, 1, 2;;
   MeshMaterialList {
    4; 1; 0;;
    Material Skin { 1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
    Material { 1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
    Material { 1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
    { Red }
   }
  }
 }
}
AnimationSet walk {
 Animation {
  Mesh Hidden {
   3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;;
   1; 3; 0, 1, 2;;
  }
  { Root }
 }
}
)";

using entries_t = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Pairs and vectors compare with a plain ==, so one EXPECT_EQ covers the names, their number and
// their order.
entries_t flatten(const MaterialNameList& list) {
    entries_t out;
    for (const auto& e : list.entries) out.emplace_back(e.mesh_name, e.material_names);
    return out;
}

// The four raw bytes in the machine's own order. The explicit length keeps zero bytes, which would
// otherwise end the string early.
std::string u32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string f32(float v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// Adds the NUL that ends a string inside user data.
std::string z(std::string_view s) { return std::string(s) + '\0'; }

}  // namespace

TEST(MeshFiles, TextureFileNamesGiveTextureAndMaterial) {
    struct row_t {
        const char* name;
        std::u16string_view path, folder;
        // Empty when nothing stands before the '#'; material is empty when there is no '#'. For
        // "a#b.dds" the extension returns to the part before the mark, giving a.dds and b.
        std::optional<std::u16string> texture;
        std::optional<std::string> material;
    };
    const row_t rows[] = {
        {"a#b.dds", u"fields\\Tree.x", u"", u"fields\\a.dds", "b"},
        {"rock#wet.png", u"fields/Tree.x", u"", u"fields/rock.png", "wet"},
        {"#b.dds", u"fields\\Tree.x", u"", std::nullopt, "b"},
        {"stone.png", u"fields\\Tree.x", u"", u"fields\\stone.png", std::nullopt},
        {"maps\\sub\\a#b.dds", u"fields\\Tree.x", u"", u"fields\\a.dds", "b"},  // the file-name part first
        {"rock#wet", u"Tree.x", u"", u"rock", "wet"},
        {"a.dds", u"", u"maps\\", u"maps\\a.dds", std::nullopt},  // the folder text when there is no path
        {"a.dds", u"fields\\Tree.x", u"maps\\", u"fields\\a.dds", std::nullopt},
        {"a#b.dds", u"", u"", u"a.dds", "b"},  // the bare name
    };
    for (const row_t& r : rows) {
        const graphics::MaterialTextureName got = graphics::SplitTextureFileName(r.name, r.path, r.folder);
        EXPECT_EQ(got.texture_path, r.texture) << r.name;
        EXPECT_EQ(got.material_name, r.material) << r.name;
    }
}

TEST(MeshFiles, CompanionFileNames) {
    EXPECT_EQ(graphics::MakeExtendFileName(u"fields\\Tree.x"), u"fields\\Tree.txt");
    // The dot belongs to the folder, so ".txt" is appended instead of cutting the path at "dir".
    EXPECT_EQ(graphics::MakeExtendFileName(u"dir.v\\tree"), u"dir.v\\tree.txt");
    EXPECT_EQ(graphics::MakeGrassMeshName(u"fields\\Tree.x"), u"fields\\Tree_grass.x");
    // Without an extension just the suffix is added, and no ".x".
    EXPECT_EQ(graphics::MakeGrassMeshName(u"dir.v/tree"), u"dir.v/tree_grass");
    // The second argument gives up its own folder: only b.png is joined to the folder of the
    // first.
    EXPECT_EQ(graphics::CombineFolderAndName(u"c:\\m\\a.x", u"t\\b.png"), u"c:\\m\\b.png");
    EXPECT_EQ(graphics::CombineFolderAndName(u"a.x", u"t/b.png"), u"b.png");
}

TEST(MeshFiles, PrePassNamesMeshesAndMaterialsInTextAndBinaryForms) {
    // Entry 0 has no mesh name and collects the top-level materials; meshes follow in file order.
    // Hidden is absent because it sits in an animation, and Body's "x" and "y" from
    // MeshMaterialName change nothing here.
    const entries_t expected{
        {"", {"Red", "Blue"}},
        // The unnamed second material takes entry 0's second name.
        {"Body", {"Blue", "Blue"}},
        // Unnamed at 2 takes "Blue"; at 3 entry 0 is too short and it stays empty.
        {"Arm", {"Skin", "Blue", "", "Red"}},
    };
    MaterialNameList text;
    ASSERT_EQ(graphics::LoadMaterialNames(bytes_of(pre_pass_fixture), text), hr::s_ok);
    EXPECT_EQ(flatten(text), expected);

    xf::templates_t templates;
    std::string error;
    // The fixture contains a MeshMaterialName block, so its template is registered before the
    // document is parsed.
    ASSERT_EQ(templates.register_templates(graphics::mesh_material_name_template, error), hr::s_ok);
    xf::document_t doc;
    ASSERT_EQ(xf::load(templates, bytes_of(pre_pass_fixture), doc, error), hr::s_ok) << error;
    for (bool wide : {false, true}) {
        // Writes the parsed text back as binary, so every form carries the same objects and must
        // give the same entries.
        const std::string binary = xfile_writer::to_binary(templates, doc, {}, wide);
        MaterialNameList list;
        ASSERT_EQ(graphics::LoadMaterialNames(bytes_of(binary), list), hr::s_ok);
        EXPECT_EQ(flatten(list), expected) << wide;
    }
}

TEST(MeshFiles, PrePassFailureIsLoggedAndLeavesNoEntries) {
    log_capture_t log;
    MaterialNameList list;
    // Ends in the middle of the matrix, after Root has been opened, so the failure comes with
    // parsing already under way.
    const std::string broken = "xof 0303txt 0032\nFrame Root { FrameTransformMatrix { 1.0; ";
    EXPECT_TRUE(hr::failed(graphics::LoadMaterialNames(bytes_of(broken), list)));
    EXPECT_TRUE(list.entries.empty());
    ASSERT_EQ(log.lines.size(), 1u);
    // An rfind from position 0 tests for a prefix; the rest of the error name is left open.
    EXPECT_EQ(log.lines[0].rfind(u"AllocateHierarchy::LoadMaterialNames: D3DXFERR_", 0), 0u);
}

TEST(MeshFiles, TopLevelTransformIsScaleRotationsAndTranslation) {
    // Nine floats: scale, angles about x, y and z in degrees, then translation. The values differ,
    // so a swapped angle or a wrong order shows in the matrix.
    const std::string good = f32(2) + f32(2) + f32(2) + f32(10) + f32(90) + f32(30) + f32(1) + f32(2) + f32(3);
    platform::math::matrix_t base = platform::math::matrix_t::identity();
    ASSERT_EQ(graphics::DecodeTopLevelTransform(bytes_of(good), base), hr::s_ok);
    namespace m = platform::math;
    // Degrees to radians, π / 180.
    const float k = 0.017453292f;
    // The angles are stored as x, y, z but multiplied as y, x, z.
    const m::matrix_t expected = m::scaling(2, 2, 2) * m::rotation_y(90 * k) * m::rotation_x(10 * k) *
                                 m::rotation_z(30 * k) * m::translation(1, 2, 3);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(base.m[r][c], expected.m[r][c], 1e-6f) << r << c;
}

TEST(MeshFiles, UserDataIsReadOnlyInsideItsSize) {
    enum kind_t { transform, events, names };
    struct row_t {
        const char* what;
        kind_t kind;
        std::string data;
        hr::result_t result;
        std::vector<std::string> names = {};  // the names given, or the set name and event values
    };
    const std::string nine = f32(1) + f32(1) + f32(1) + f32(0) + f32(0) + f32(0) + f32(0) + f32(0) + f32(0);
    // Playback type 1, a count of 2, then the triples (10, 0, 3) and (20, 1, 7) as time, kind and
    // value: 32 bytes in all.
    const std::string two_events = u32(1) + u32(2) + u32(10) + u32(0) + u32(3) + u32(20) + u32(1) + u32(7);
    // The wrapping count is 0x15555556: times 12 bytes it is 2^32 + 8, which in 32 bits looks like
    // 8 and would seem to fit the 12 bytes present. Event tables fail as a whole when data is
    // short, while a name list succeeds with the complete names it finds. Only a missing name
    // count is an error there, and it has a different code.
    const row_t rows[] = {
        {"nine floats", transform, nine, hr::s_ok},
        {"eight floats and a bit", transform, nine.substr(0, 35), xf::ferr_badvalue},
        {"no data", transform, "", xf::ferr_badvalue},
        {"event table", events, z("walk") + two_events, hr::s_ok, {"walk", "1", "10 0 3", "20 1 7"}},
        {"extra bytes after the events", events, z("walk") + two_events + "xy", hr::s_ok,
         {"walk", "1", "10 0 3", "20 1 7"}},
        {"no events", events, z("") + u32(0) + u32(0), hr::s_ok, {"", "0"}},
        {"set name without its NUL", events, "walk", xf::ferr_badvalue},
        {"no table after the name", events, z("walk") + u32(1), xf::ferr_badvalue},
        {"count past the end", events, z("walk") + two_events.substr(0, 19), xf::ferr_badvalue},
        {"count that wraps 32 bits", events, z("w") + u32(0) + u32(0x15555556) + u32(1) + u32(2) + u32(3),
         xf::ferr_badvalue},
        {"names", names, u32(2) + z("stone") + z("red"), hr::s_ok, {"stone", "red"}},
        {"more names than counted", names, u32(1) + z("stone") + z("red"), hr::s_ok, {"stone"}},
        {"names past the end", names, u32(3) + z("stone") + "re", hr::s_ok, {"stone"}},
        {"huge count", names, u32(0xFFFFFFFF) + z("a"), hr::s_ok, {"a"}},
        {"three bytes", names, u32(1).substr(0, 3), hr::e_fail},
    };
    for (const row_t& r : rows) {
        const auto data = bytes_of(r.data);
        std::vector<std::string> seen;
        hr::result_t result = hr::s_ok;
        if (r.kind == transform) {
            platform::math::matrix_t base = platform::math::matrix_t::identity();
            result = graphics::DecodeTopLevelTransform(data, base);
        } else if (r.kind == events) {
            // A marker: a decoder that fails must leave the caller's set name alone, even when the
            // name itself was readable.
            std::string set = "unchanged";
            graphics::AnimationEventTable table;
            result = graphics::DecodeEventTable(data, set, table);
            // On failure seen stays empty, which is what rows without names expect.
            if (hr::succeeded(result)) {
                seen = {set, std::to_string(table.playback_type)};
                for (const auto& e : table.events)
                    seen.push_back(std::to_string(e.time) + " " + std::to_string(e.kind) + " " + std::to_string(e.value));
            } else {
                EXPECT_EQ(set, "unchanged") << r.what;
            }
        } else {
            result = graphics::DecodeMeshMaterialNames(data, seen);
        }
        EXPECT_EQ(result, r.result) << r.what;
        EXPECT_EQ(seen, r.names) << r.what;
    }
}

TEST(MeshFiles, EventTableDataAsTheReaderLaysItOut) {
    const std::string file = R"(xof 0303txt 0032
template EventTable {
 <46787183-A277-4CCB-B4FB-FA4ECA5676F6>
 STRING set;
 DWORD playback;
 DWORD nEvents;
 array DWORD events[nEvents][3];
}
EventTable { "walk"; 1; 2; 10, 0, 3, 20, 1, 7;; }
)";
    xf::templates_t templates;
    xf::document_t doc;
    std::string error;
    // The file declares its own template, so none is registered beforehand.
    ASSERT_EQ(xf::load(templates, bytes_of(file), doc, error), hr::s_ok) << error;
    // The template declaration is not counted as an object.
    ASSERT_EQ(doc.count(), 1u);
    EXPECT_EQ(doc.object(0).type(), graphics::mesh_tid::event_table());
    std::string set;
    graphics::AnimationEventTable table;
    // Feeds the reader's bytes straight to the decoder: the set name with its NUL, the playback
    // type, the count and the triples must lie as the table test packs them.
    ASSERT_EQ(graphics::DecodeEventTable(doc.object(0).data(), set, table), hr::s_ok);
    EXPECT_EQ(set, "walk");
    EXPECT_EQ(table.playback_type, 1u);
    ASSERT_EQ(table.events.size(), 2u);
    EXPECT_EQ(table.events[1].time, 20u);
    EXPECT_EQ(table.events[1].kind, 1u);
    EXPECT_EQ(table.events[1].value, 7u);
}
