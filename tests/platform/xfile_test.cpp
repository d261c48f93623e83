/*
 * Checks the X file reader from raw bytes to the tree of objects and their packed data. Files are
 * written as text in the tests, or turned into binary and compressed forms by a helper writer,
 * then loaded with new templates and read back by byte offset, by name or as a text dump of the
 * whole tree. Comparing dumps shows that the forms agree, while the offsets fix the layout that
 * users of the data depend on. Bad files must give their own code and message and leave an empty
 * document.
 */
#include "platform/xfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/xfile_writer.h"

namespace xf = platform::xfile;

namespace {

// The per-mesh material names the game registers before reading a file.
constexpr std::string_view material_name_template =
    "xof 0303txt 0032\ntemplate MeshMaterialName {\n <DC475F64-B932-4f21-95D2-9254B8D0157D>\n DWORD nMaterials;\n array STRING names[nMaterials];\n}";

// A two-bone figure: frames, a skinned mesh with materials (one inline, one
// referenced), normals and texture coordinates, material names, an
// animation set with keys, and a template the file defines itself.
constexpr std::string_view figure = R"(xof 0303txt 0032
// comments of both kinds
# are skipped
template EventTable {
 <46787183-A277-4CCB-B4FB-FA4ECA5676F6>
 STRING set;
 DWORD playback;
 DWORD nEvents;
 array DWORD events[nEvents][3];
}
Material Stone { 0.5; 0.5; 0.5; 1.0;; 8.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; TextureFilename { "rock#wet.png"; } }
AnimTicksPerSecond { 30; }
Frame Root {
 FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }
 Frame L_Arm {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,2.5,0.0,1.0;; }
 }
 Mesh Body {
  4;
  -1.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;, 0.0; 3.0; -0.25;;
  2;
  3; 0, 1, 2;, 3; 1, 3, 2;;
  MeshNormals { 1; 0.0; 0.0; -1.0;; 2; 3; 0, 0, 0;, 3; 0, 0, 0;; }
  MeshTextureCoords { 4; 0.0; 0.0;, 1.0; 0.0;, 0.0; 1.0;, 1.0; 1.0;; }
  MeshMaterialList {
   2; 2; 0, 1;;
   { Stone }
   Material { 1.0; 0.0; 0.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
  }
  MeshMaterialName { 2; "stone", "red"; }
  XSkinMeshHeader { 2; 2; 2; }
  SkinWeights { "Root"; 2; 0, 1; 1.0, 1.0; 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }
  SkinWeights { "L_Arm"; 2; 2, 3; 1.0, 0.5; 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,-2.5,0.0,1.0;; }
 }
}
AnimationSet walk {
 Animation {
  { L_Arm }
  AnimationKey { 0; 2; 0; 4; 1.0, 0.0, 0.0, 0.0;;, 30; 4; 0.7071, 0.0, 0.7071, 0.0;;; }
  AnimationOptions { 1; 0; }
 }
}
EventTable { "walk"; 0; 2; 10, 0, 3, 20, 1, 7;; }
)";

// Only a view: the string must live until the load that reads it returns.
std::span<const std::uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// The result code and message are kept beside the document, so that a test can look into a load
// that is meant to fail.
struct loaded_t {
    xf::templates_t templates;
    xf::document_t doc;
    xf::result_t code = 0;
    std::string error;
};

// Each load has its own templates, with the game's one registered first.
std::unique_ptr<loaded_t> load(std::string_view file) {
    // A failed registration is reported at once through its own string, so l->error holds only
    // what the load itself says. The load's code is left for the test to judge.
    auto l = std::make_unique<loaded_t>();
    std::string error;
    EXPECT_EQ(l->templates.register_templates(material_name_template, error), platform::hr::s_ok) << error;
    l->code = xf::load(l->templates, bytes(file), l->doc, l->error);
    return l;
}

// Object data is packed without padding, so a number can lie at an odd offset, as after the 5
// bytes of "walk" and its NUL. Copying the bytes avoids a misaligned read. An offset past the end
// fails the test and gives zero, without touching memory outside the data.
template <class T>
T at(std::span<const std::uint8_t> data, std::size_t offset) {
    T v{};
    EXPECT_LE(offset + sizeof(T), data.size());
    if (offset + sizeof(T) <= data.size()) std::memcpy(&v, data.data() + offset, sizeof(T));
    return v;
}

// The whole tree as text, so two loads compare in one assertion and a
// difference shows where it is.
void dump(const xf::object_t& o, std::string& out, int depth) {
    // One line per object: indented by depth, with its template, its name and each data byte as
    // two hex digits. The buffer of three has room for the digits and the NUL.
    out += std::string(static_cast<std::size_t>(depth), ' ') + o.type_template().name + " '" + o.name() + "' ";
    for (std::uint8_t b : o.data()) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    out += "\n";
    for (std::size_t i = 0; i < o.child_count(); ++i) {
        // A reference is written as the target's name and not followed. Following it would dump
        // the target a second time and could run in circles, and the arrow keeps a reference
        // distinct from an object defined in place.
        if (o.child_is_reference(i)) out += std::string(static_cast<std::size_t>(depth + 1), ' ') + "-> " + o.child(i).name() + "\n";
        else dump(o.child(i), out, depth + 1);
    }
}
std::string dump(const xf::document_t& doc) {
    std::string out;
    for (std::size_t i = 0; i < doc.count(); ++i) dump(doc.object(i), out, 0);
    return out;
}

// Finds the nth child of a type, counting from 0, or null if there are fewer. The count goes down
// only when the type matches, because && does not evaluate its right side otherwise. A reference
// counts by the type of its target.
const xf::object_t* child_of_type(const xf::object_t& o, const xf::guid_t& type, int nth = 0) {
    for (std::size_t i = 0; i < o.child_count(); ++i)
        if (o.child(i).type() == type && nth-- == 0) return &o.child(i);
    return nullptr;
}

TEST(XFile, TextFixtureGivesFramesMeshAndKeys) {
    auto l = load(figure);
    ASSERT_EQ(l->code, platform::hr::s_ok) << l->error;
    // Stone, the ticks, Root, walk and the EventTable object. The template definition adds to the
    // templates and is not an object.
    ASSERT_EQ(l->doc.count(), 5u);
    EXPECT_EQ(l->doc.object(0).type(), xf::tid::material());
    EXPECT_EQ(at<std::uint32_t>(l->doc.object(1).data(), 0), 30u);

    const xf::object_t& root = l->doc.object(2);
    EXPECT_EQ(root.type(), xf::tid::frame());
    EXPECT_EQ(root.name(), "Root");
    ASSERT_EQ(root.child_count(), 3u);
    const xf::object_t& arm = root.child(1);
    EXPECT_EQ(arm.name(), "L_Arm");
    EXPECT_FLOAT_EQ(at<float>(arm.child(0).data(), 13 * 4), 2.5f);  // the matrix's translation y

    const xf::object_t& mesh = root.child(2);
    EXPECT_EQ(mesh.type(), xf::tid::mesh());
    auto data = mesh.data();
    EXPECT_EQ(at<std::uint32_t>(data, 0), 4u);
    // After the 4-byte vertex count come 12 floats; number 11, counted from 0, is the z of the
    // last vertex.
    EXPECT_FLOAT_EQ(at<float>(data, 4 + 11 * 4), -0.25f);
    // 4 bytes of count + 4 vertices x 12 bytes = 52.
    EXPECT_EQ(at<std::uint32_t>(data, 52), 2u);                  // faces
    // The faces begin at 56. The first takes 16 bytes, its corner count and three indices; then
    // the second's count and first index are skipped, 4 bytes each.
    EXPECT_EQ(at<std::uint32_t>(data, 56 + 16 + 4 + 4), 3u);     // second face's second index
    EXPECT_EQ(data.size(), 4u + 48 + 4 + 2 * 16);

    const xf::object_t* list = child_of_type(mesh, xf::tid::mesh_material_list());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->child_count(), 2u);
    EXPECT_TRUE(list->child_is_reference(0));
    // Comparing addresses shows that a reference leads to the object itself and not to a copy.
    EXPECT_EQ(&list->child(0), &l->doc.object(0));
    EXPECT_FALSE(list->child_is_reference(1));
    const xf::object_t& texture = l->doc.object(0).child(0);
    // The name has 12 characters, and the thirteenth byte is the NUL that ends it in the data. The
    // # inside the quotes does not start a comment.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(texture.data().data()), texture.data().size()), std::string("rock#wet.png", 13));

    // Strings are packed NUL-terminated one after another, as the material-name reader expects.
    const xf::object_t* names = child_of_type(mesh, *xf::parse_guid("DC475F64-B932-4f21-95D2-9254B8D0157D"));
    ASSERT_NE(names, nullptr);
    // A count of 4 bytes, "stone" with its NUL in 6 and "red" in 4 make 14. The length is given
    // because the literal would otherwise end at its first zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(names->data().data()), names->data().size()), std::string("\2\0\0\0stone\0red\0", 14));

    const xf::object_t* header = child_of_type(mesh, xf::tid::skin_mesh_header());
    ASSERT_NE(header, nullptr);
    // Three 16-bit members, packed.
    EXPECT_EQ(header->data().size(), 6u);
    // The last argument asks for the second SkinWeights, that of L_Arm.
    const xf::object_t* weights = child_of_type(mesh, xf::tid::skin_weights(), 1);
    ASSERT_NE(weights, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(weights->data().data())), "L_Arm");
    // "L_Arm" and its NUL take 6 bytes, the count 4 and the two vertex indices 8; another 4 skip
    // the first weight.
    EXPECT_FLOAT_EQ(at<float>(weights->data(), 6 + 4 + 8 + 4), 0.5f);
    // The matrix begins after both weights, at 6 + 4 + 8 + 8 = 26, and its element 13 is the y
    // translation.
    EXPECT_FLOAT_EQ(at<float>(weights->data(), 6 + 4 + 8 + 8 + 13 * 4), -2.5f);

    const xf::object_t& set = l->doc.object(3);
    EXPECT_EQ(set.type(), xf::tid::animation_set());
    const xf::object_t& animation = set.child(0);
    // The reference stands at the top level of another tree, yet finds the frame nested inside
    // Root.
    EXPECT_EQ(&animation.child(0), &arm);
    const xf::object_t& key = animation.child(1);
    EXPECT_EQ(key.type(), xf::tid::animation_key());
    EXPECT_EQ(at<std::uint32_t>(key.data(), 4), 2u);
    // Key type and key count take 8 bytes. A key is its time, its number of values and four
    // floats, 24 bytes, so the second begins at 32.
    EXPECT_EQ(at<std::uint32_t>(key.data(), 8 + 24), 30u);  // second key's time
    // Past the second key's time and value count, then past two floats, to its third value.
    EXPECT_FLOAT_EQ(at<float>(key.data(), 8 + 24 + 8 + 8), 0.7071f);

    const xf::object_t& events = l->doc.object(4);
    EXPECT_EQ(events.type(), *xf::parse_guid("46787183-A277-4CCB-B4FB-FA4ECA5676F6"));
    // "walk" with its NUL takes 5 bytes, playback and nEvents 8, and the array 2 x 3 x 4 = 24. The
    // last of its six numbers therefore begins 20 bytes into the array.
    EXPECT_EQ(events.data().size(), 5u + 8 + 24);
    EXPECT_EQ(at<std::uint32_t>(events.data(), 5 + 8 + 20), 7u);
}

// A mesh big enough to span several compressed blocks.
std::string big_mesh(int vertices) {
    std::string s = "xof 0303txt 0032\nMesh Big {\n" + std::to_string(vertices) + ";\n";
    // The coordinates are multiples of 1/8, 1/2 or 1, which both the printed decimals and 32-bit
    // floats hold exactly, so no rounding can make two forms differ. The last vertex ends with two
    // semicolons to close the array.
    for (int i = 0; i < vertices; ++i)
        s += std::to_string(i * 0.125) + ";" + std::to_string(-i * 0.5) + ";" + std::to_string(i % 7) + (i + 1 < vertices ? ";,\n" : ";;\n");
    s += "1;\n3; 0, 1, 2;;\n}\n";
    return s;
}

TEST(XFile, EveryFormGivesTheSameTree) {
    for (const std::string& text : {std::string(figure), big_mesh(3000)}) {
        auto reference = load(text);
        ASSERT_EQ(reference->code, platform::hr::s_ok) << reference->error;
        const std::string expected = dump(reference->doc);
        // Each form is loaded with new templates, so a binary file has to carry the definition of
        // EventTable itself; the text already does.
        const std::vector<std::string> defined = {"EventTable"};
        const std::string bin32 = xfile_writer::to_binary(reference->templates, reference->doc, defined, false);
        const std::string bin64 = xfile_writer::to_binary(reference->templates, reference->doc, defined, true);
        std::string text302 = text;
        // The header is 16 characters in groups of four: the magic, the version at 4, the format
        // at 8 and the float size at 12. Replacing a group in place leaves the rest of the file as
        // it was.
        text302.replace(4, 4, "0302");
        std::string text64 = text;
        // In text a number is written in digits whatever the float size says, so the tree must not
        // change. The 64-bit binary form must also come out with the same data bytes as the
        // reference.
        text64.replace(12, 4, "0064");
        const std::pair<const char*, std::string> forms[] = {
            {"text 0302", text302},         {"text 0064", text64}, {"binary 0032", bin32}, {"binary 0064", bin64},
            {"compressed text", xfile_writer::compress(text)}, {"compressed binary", xfile_writer::compress(bin32)},
        };
        for (const auto& [what, file] : forms) {
            auto l = load(file);
            ASSERT_EQ(l->code, platform::hr::s_ok) << what << ": " << l->error;
            EXPECT_EQ(dump(l->doc), expected) << what;
        }
    }
}

// References by name, by GUID and by both, to objects defined before or
// after, at the top level or nested; each resolves to the object itself.
TEST(XFile, ReferencesResolveToTheNamedObject) {
    const std::string head = "xof 0303txt 0032\n";
    // The GUID in the braces belongs to this object and not to its template. The cases refer to it
    // in upper and in lower case.
    const std::string red = "Material Red { <01234567-89AB-CDEF-0123-456789ABCDEF> 1;0;0;1;; 0; 0;0;0;; 0;0;0;; }\n";
    struct case_t {
        const char* what;
        std::string file;
    } cases[] = {
        {"by name", head + red + "Frame F { { Red } }"},
        {"by GUID", head + red + "Frame F { { <01234567-89ab-cdef-0123-456789abcdef> } }"},
        {"by name and GUID", head + red + "Frame F { { Red <01234567-89AB-CDEF-0123-456789ABCDEF> } }"},
        {"defined later", head + "Frame F { { Red } }\n" + red},
        {"nested", head + "Frame G { " + red + "}\nFrame F { { Red } }"},
    };
    for (const auto& c : cases) {
        auto l = load(c.file);
        ASSERT_EQ(l->code, platform::hr::s_ok) << c.what << ": " << l->error;
        const xf::object_t* frame = l->doc.find("F");
        ASSERT_NE(frame, nullptr) << c.what;
        ASSERT_EQ(frame->child_count(), 1u) << c.what;
        EXPECT_TRUE(frame->child_is_reference(0)) << c.what;
        // Both sides are addresses, so a copy of Red would fail. In the nested case find has to
        // search below the top level too.
        EXPECT_EQ(&frame->child(0), l->doc.find("Red")) << c.what;
    }
}

TEST(XFile, EmptyStringIsOneNul) {
    auto l = load("xof 0303txt 0032\nTextureFilename { \"\"; }");
    ASSERT_EQ(l->code, platform::hr::s_ok) << l->error;
    // The terminator is stored even when there is no text, so a reader looking for a NUL finds
    // one.
    ASSERT_EQ(l->doc.object(0).data().size(), 1u);
    EXPECT_EQ(l->doc.object(0).data()[0], 0);
}

TEST(XFile, TemplateNamesMatchInAnyCaseAnExactNameFirst) {
    // As exporters write them: "TextureFileName", "MESHNORMALS"; a template
    // the file defines in another case keeps its own objects.
    auto l = load(R"(xof 0303txt 0032
template MESHFACE { <0A7D5E32-2C51-4E0D-8F1B-111111111111> DWORD n; }
Material { 1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; TextureFileName { "a.png"; } }
MESHFACE { 7; }
meshface { 3; 0, 1, 2; }
)");
    ASSERT_EQ(l->code, platform::hr::s_ok) << l->error;
    ASSERT_EQ(l->doc.count(), 3u);
    EXPECT_EQ(l->doc.object(0).child(0).type(), xf::tid::texture_filename());
    // The upper-case spelling is exactly the file's own template, which therefore wins over the
    // standard MeshFace.
    EXPECT_EQ(l->doc.object(1).type(), *xf::parse_guid("0A7D5E32-2C51-4E0D-8F1B-111111111111"));
    // "meshface" matches neither name exactly and falls to the standard template. Its data, a
    // count of 3 and three indices, would not fit the single DWORD of MESHFACE.
    EXPECT_EQ(l->doc.object(2).type_template().name, "MeshFace");
}

TEST(XFile, TemplatesRegisteredFromText) {
    xf::templates_t templates;
    // The name is unknown at first, so finding it below is the work of the registration.
    EXPECT_EQ(templates.find("MeshMaterialName"), nullptr);
    std::string error;
    ASSERT_EQ(templates.register_templates(material_name_template, error), platform::hr::s_ok) << error;
    // The template's text writes this GUID with a small f, and the lookup finds it all the same.
    const xf::template_t* t = templates.find(*xf::parse_guid("DC475F64-B932-4F21-95D2-9254B8D0157D"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, "MeshMaterialName");
    ASSERT_EQ(t->members.size(), 2u);
    EXPECT_EQ(t->members[1].kind, xf::kind_t::string);
    // The array takes its length from member 0, nMaterials, found by name while the template was
    // read.
    EXPECT_EQ(t->members[1].dimensions[0].member, 0);
    // A restricted template accepts only certain children, an open one any. The refusals of
    // misplaced children below rest on this.
    EXPECT_EQ(templates.find("MeshMaterialList")->openness, xf::openness_t::restricted);
    EXPECT_EQ(templates.find("Frame")->openness, xf::openness_t::open);
}

TEST(XFile, BadInputsAreRefusedWithTheirMessage) {
    const std::string head = "xof 0303txt 0032\n";
    // A valid mesh, cut after 40 characters in its case below: 17 of header and 23 of mesh, which
    // ends inside the second vertex.
    const std::string mesh = head + "Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; }\n";
    struct case_t {
        const char* what;
        // Binary and compressed cases contain zero bytes, so their strings are built with an
        // explicit length; without it they would stop at the first zero.
        std::string file;
        xf::result_t code;
        // A part of the expected message, enough to tell one cause from another with the same
        // code.
        const char* message;
    } cases[] = {
        {"empty", "", xf::ferr_badfiletype, "does not begin"},
        {"not an X file", "xyz 0303txt 0032", xf::ferr_badfiletype, "does not begin"},
        {"version", "xof 0202txt 0032", xf::ferr_badfileversion, "version 0202"},
        {"format", "xof 0303abc 0032", xf::ferr_badfiletype, "\"abc \""},
        {"float size", "xof 0303txt 0016", xf::ferr_badfilefloatsize, "float size 0016"},
        {"unknown template", head + "Sphere S { 1; }", xf::ferr_badtype, "unknown template \"Sphere\""},
        {"truncated data", mesh.substr(0, 40), xf::ferr_parseerror, "Mesh M"},
        {"data ends at brace", head + "Vector V { 1.0; 2.0; }", xf::ferr_parseerror, "ends early"},
        {"reference to nothing", head + "Frame F { { Nowhere } }", xf::ferr_baddatareference, "\"Nowhere\""},
        {"child of a closed template", head + "Vector V { 1;2;3; Vector W { 1;2;3; } }", xf::ferr_badobject, "closed template Vector"},
        {"child outside a restriction", head + "MeshMaterialList L { 0; 0;; Vector W { 1;2;3; } }", xf::ferr_badobject, "may not hold"},
        {"huge array count", head + "Mesh M { 4000000000; 1;2;3;; }", xf::ferr_badarraysize, "vertices"},
        {"integer wanted", head + "AnimTicksPerSecond { 2.5; }", xf::ferr_badvalue, "integer"},
        {"integer out of range", head + "AnimTicksPerSecond { 1e300; }", xf::ferr_badvalue, "integer"},
        {"float out of range", head + "Vector V { 1e300; 0; 0; }", xf::ferr_badvalue, "too large"},
        {"unterminated string", head + "TextureFilename { \"abc }", xf::ferr_parseerror, "string"},
        {"sign alone at the end", head + "+", xf::ferr_parseerror, "number"},
        {"bad character", head + "Frame F { @ }", xf::ferr_parseerror, "'@'"},
        {"array sized by nothing", head + "template T { <11111111-2222-3333-4444-555555555555> array DWORD a[n]; }", xf::ferr_badarraysize, "\"n\""},
        {"nesting", head + [] {
             // The frames are never closed, but the depth limit has to be reported before the
             // reader gets to the missing braces.
             std::string s;
             for (int i = 0; i < 100; ++i) s += "Frame { ";
             return s;
         }(), xf::ferr_badobject, "nested too deep"},
        {"binary list longer than the file", std::string("xof 0303bin 0032") + std::string("\x06\x00\xff\xff\xff\x0f", 6), xf::ferr_badarraysize, "more values"},
        {"binary token cut short", std::string("xof 0303bin 0032") + std::string("\x01\x00\x10\x00\x00\x00", 6) + "ab", xf::ferr_parseerror, "ends inside"},
        {"compressed without blocks", std::string("xof 0303tzip0032\x10\x00", 18), xf::ferr_badfile, "no size"},
        {"compressed garbage", std::string("xof 0303bzip0032") + std::string("\x20\x00\x00\x00\x10\x00\x06\x00" "CKxxxx", 14), xf::ferr_badfile, "block"},
    };
    for (const auto& c : cases) {
        auto l = load(c.file);
        EXPECT_EQ(l->code, c.code) << c.what << ": " << l->error;
        EXPECT_NE(l->error.find(c.message), std::string::npos) << c.what << ": " << l->error;
        // Nothing read before the error is kept: the frame with the dangling reference is complete
        // in itself, and still the document stays empty.
        EXPECT_EQ(l->doc.count(), 0u) << c.what;
    }
}

}  // namespace
