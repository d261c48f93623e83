// Field material set-up: the entry and its routines, animation frames and
// extra textures beside the material's texture (names that would leave
// their folder refused), the shader and stencil trims, the vertex rebuild of
// plain and skinned containers, sway colours, tangents, and what a field
// load learns about its water.
#include "graphics/field_material.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/settings.h"
#include "graphics/model.h"
#include "mesh_object_fixture.h"

namespace {

namespace gpu = platform::gpu;
namespace mesh = platform::mesh;
using graphics::CModel;
using graphics::D3DObject;
using graphics::D3DObjMeshContainer;
using graphics::FieldLoadContext;
using graphics::MeshDrawRecord;
using platform::math::vector3_t;

// Fixture for what attaching a field model does to its object. A test places a strip object under
// a name, parses a material text, and attaches a model with a context. It then inspects the draw
// records, the rebuilt mesh and what the load added to the context.
class FieldMaterialTest : public MeshObjectTest {
protected:
    void SetUp() override {
        MeshObjectTest::SetUp();
        // Saved before any test switches shaders off; TearDown writes it back because the settings
        // are shared by the whole process.
        shader_enable_ = ProcessSettings().ShaderEnable;
        data_ = platform::text::utf8_to_utf16((home_ / "data").string()) + u"/";
    }
    void TearDown() override {
        // Models are released before the objects they use, while the device of the base fixture
        // still exists.
        for (CModel* m : models_) m->Release();
        for (D3DObject* o : objects_) o->Release();
        ProcessSettings().ShaderEnable = shader_enable_;
        MeshObjectTest::TearDown();
    }
    void set_shaders(bool on) {
        // Switching on restores the saved value and does not force one, so it relies on shaders
        // being enabled when the test began. The assertion on the next line catches a setting that
        // had no effect.
        ProcessSettings().ShaderEnable = on ? shader_enable_ : 0;
        ASSERT_EQ(IsPixelShader2Usable(), on);
    }

    // The strip object of the fixture placed in the data folder under
    // `name`, so a model attaches it by that name.
    D3DObject* placed(const std::u16string& name, bool skinned, std::vector<mesh::x_material_t> materials = {}) {
        // The path places the object in the data folder, where textures named in the material text
        // are looked for. The fixture takes over the reference and releases it in TearDown.
        D3DObject* object = make_object(skinned, std::move(materials), nullptr, data_ + name);
        EXPECT_EQ(object->SetName(name.c_str()), gpu::ok);
        objects_.push_back(object);
        return object;
    }
    // The caller owns the result and must keep it until Attach has returned, because the load
    // context holds only a raw pointer.
    std::unique_ptr<::CXFileExtend> extension(const std::string& text) {
        auto out = std::make_unique<::CXFileExtend>();
        EXPECT_TRUE(out->Parse(text.data(), text.size())) << text;
        return out;
    }
    CModel* attach(const std::u16string& name, FieldLoadContext* context) {
        auto* model = new CModel();
        models_.push_back(model);
        // A null context becomes the integer 0, which the material hook takes as a request for the
        // default entry.
        EXPECT_EQ(model->Attach(name.c_str(), reinterpret_cast<std::uintptr_t>(context), nullptr, false), gpu::ok);
        return model;
    }
    static D3DObjMeshContainer& body(D3DObject* object) { return *object->root_frame->container(); }
    // The field data hangs on the draw record and is put there when a model is attached, so this
    // is meant for records of an attached object.
    static ::SFieldMaterialExtend& field(MeshDrawRecord& r) {
        ::SFieldMaterialExtend* e = graphics::FieldExtension(&r);
        EXPECT_NE(e, nullptr);
        return *e;
    }

    // The container's mesh again with a colour element of that index, every
    // vertex `colour`.
    void add_colour(D3DObjMeshContainer& c, std::uint8_t index, std::uint32_t colour) {
        // Sized for the longest possible declaration, so there is room for the element appended
        // below.
        gpu::vertex_element_t declaration[gpu::max_decl_length];
        ASSERT_EQ(c.mesh->declaration(declaration), gpu::ok);
        graphics::AppendVertexElement(declaration, {0, 0, gpu::decltype_::d3dcolor, 0, gpu::declusage::color, index});
        std::shared_ptr<mesh::mesh_t> coloured;
        // A new element changes the vertex size, so the mesh is cloned into the new layout and
        // then takes the container's place. It must happen before a model is attached for the load
        // to see the colours.
        ASSERT_EQ(c.mesh->clone_mesh(c.mesh->options(), declaration, device(), coloured), gpu::ok);
        set_element(*coloured, gpu::declusage::color, index, colour);
        c.mesh = coloured;
    }
    // Writes one 32-bit value into the element of every vertex, at vertex number times vertex size
    // plus offset. The offset is looked up in the finished mesh. The element must exist; a
    // negative offset stops the helper before anything is locked.
    static void set_element(mesh::mesh_t& m, std::uint8_t usage, std::uint8_t index, std::uint32_t value) {
        const std::int32_t offset = graphics::FindVertexElement(m, usage, index);
        ASSERT_GE(offset, 0);
        void* p = nullptr;
        ASSERT_EQ(m.lock_vertex_buffer(0, p), gpu::ok);
        for (std::uint32_t v = 0; v < m.vertex_count(); ++v)
            std::memcpy(static_cast<std::uint8_t*>(p) + v * m.vertex_size() + offset, &value, 4);
        ASSERT_EQ(m.unlock_vertex_buffer(), gpu::ok);
    }
    // Returns the element's first four bytes for each vertex. If the element is missing, the
    // offset is negative, the loop does not run, and the result is empty, so a comparison with
    // four values fails without reading outside the buffer.
    static std::vector<std::uint32_t> words(mesh::mesh_t& m, std::uint8_t usage, std::uint8_t index) {
        const std::int32_t offset = graphics::FindVertexElement(m, usage, index);
        EXPECT_GE(offset, 0);
        std::vector<std::uint32_t> out;
        void* p = nullptr;
        EXPECT_EQ(m.lock_vertex_buffer(gpu::lock::readonly, p), gpu::ok);
        for (std::uint32_t v = 0; offset >= 0 && v < m.vertex_count(); ++v) {
            std::uint32_t w;
            std::memcpy(&w, static_cast<std::uint8_t*>(p) + v * m.vertex_size() + offset, 4);
            out.push_back(w);
        }
        EXPECT_EQ(m.unlock_vertex_buffer(), gpu::ok);
        return out;
    }
    static vector3_t float3_at(mesh::mesh_t& m, std::uint8_t usage, std::uint32_t vertex) {
        // The position is taken to be at the start of the vertex and is not looked up. Other
        // elements are looked up with usage index 0.
        const std::int32_t offset = usage == gpu::declusage::position ? 0 : graphics::FindVertexElement(m, usage, 0);
        EXPECT_GE(offset, 0);
        vector3_t out{};
        void* p = nullptr;
        EXPECT_EQ(m.lock_vertex_buffer(gpu::lock::readonly, p), gpu::ok);
        std::memcpy(&out, static_cast<std::uint8_t*>(p) + vertex * m.vertex_size() + offset, sizeof out);
        EXPECT_EQ(m.unlock_vertex_buffer(), gpu::ok);
        return out;
    }
    bool logged(const std::string& text) const {
        // A message may go to the debug output or to the log file, and either counts as logged.
        return debug_lines.find(text) != std::string::npos || log_utf8().find(text) != std::string::npos;
    }

    std::u16string data_;
    std::vector<CModel*> models_;
    std::vector<D3DObject*> objects_;
    // The 1 is only a placeholder until SetUp stores the real setting.
    std::uint32_t shader_enable_ = 1;
};

void expect_near(const vector3_t& a, const vector3_t& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// The folder is dropped and the frame number is added to the digits just before the file
// extension.
TEST(FieldMaterialNames, AnimationFramesCountOnFromTheTrailingDigits) {
    struct row_t {
        const char16_t* texture;
        std::uint32_t frame;
        const char16_t* expected;
    };
    // The width of the number is kept: 012 plus 3 is 015. It grows when it has to, as 9 plus 1
    // becomes 10. A name without digits comes back unchanged for every frame, and a name without
    // an extension still counts on.
    for (const row_t& row : {row_t{u"maps\\tex012.png", 0, u"tex012.png"}, row_t{u"maps\\tex012.png", 3, u"tex015.png"},
                             row_t{u"tex9.dds", 1, u"tex10.dds"}, row_t{u"tex099.png", 1, u"tex100.png"},
                             row_t{u"water.png", 3, u"water.png"}, row_t{u"12", 2, u"14"}}) {
        SCOPED_TRACE(platform::text::utf16_to_utf8(row.texture));
        EXPECT_EQ(graphics::AnimationFrameName(row.texture, row.frame), row.expected);
    }
}

// The result is the folder of the first name joined with the second name, for either kind of
// slash. An empty optional means refused.
TEST(FieldMaterialNames, ANameThatLeavesItsFolderIsRefused) {
    EXPECT_EQ(graphics::JoinTextureName(u"maps\\tex.png", u"layer.png"), u"maps\\layer.png");
    EXPECT_EQ(graphics::JoinTextureName(u"/data/maps/tex.png", u"layer.png"), u"/data/maps/layer.png");
    EXPECT_EQ(graphics::JoinTextureName(u"maps\\tex.png", u".."), std::nullopt);
    EXPECT_EQ(graphics::JoinTextureName(u"/data/maps/tex.png", u".."), std::nullopt);
    // Here the offending part is in the material's own path and not in the layer name; that is
    // refused too.
    EXPECT_EQ(graphics::JoinTextureName(u"..\\maps\\tex.png", u"layer.png"), std::nullopt);
}

// A model attached without any material text must still get complete records that can be drawn.
TEST_F(FieldMaterialTest, ANullContextTakesTheDefaultEntry) {
    // The graphics start-up installs the hook.
    ASSERT_EQ(graphics::GetMaterialHook(), &graphics::FieldMaterialHook);
    placed(u"Tree.x", false);
    CModel* model = attach(u"Tree.x", nullptr);
    // Both records get the same defaults, since with no text there is nothing to tell the
    // materials apart.
    for (MeshDrawRecord& r : body(model->object).draw_records) {
        EXPECT_EQ(r.pass, 1);
        EXPECT_EQ(r.layer, 0);
        EXPECT_EQ(r.mask, 0x3001u);
        EXPECT_EQ(r.draw_callback, &graphics::DrawFieldMaterial);
        EXPECT_EQ(field(r).count, 1);
    }
    // The routines are installed: the piece draws itself.
    MeshDrawRecord& r = body(model->object).draw_records[0];
    // The frame argument is null here, so a default piece has to draw without one.
    EXPECT_EQ(r.draw_callback(model, nullptr, &body(model->object), &r, 0), 1);
    EXPECT_FALSE(logged("Service not installed: field material drawing"));
}

// Two materials take the two paths side by side: one with a numbered texture and a usable layer
// name, one with neither.
TEST_F(FieldMaterialTest, AnimeFramesAndMultiLayerLoadBesideTheTexture) {
    const auto colour = [](std::uint32_t, std::uint32_t) { return 0xFF336699u; };
    for (const char* name : {"tex012.png", "tex013.png", "tex014.png", "tex015.png", "plain.png", "layer.png"})
        write_picture(name, 2, 2, colour);
    placed(u"Tree.x", false, {material(1, "tex012.png"), material(0, "plain.png")});
    // Each @texture line applies to the material with that texture name, so the first line sets up
    // record 0 and the second sets up record 1.
    const auto text = extension("@texture tex012.png @anime 4 0.5 @multi layer.png 2 3\n"
                                            "@texture plain.png @anime 4 0.5 @multi ..\n");
    FieldLoadContext context{text.get()};
    CModel* model = attach(u"Tree.x", &context);
    D3DObjMeshContainer& c = body(model->object);

    const auto frame_names = [&](MeshDrawRecord& r) {
        // An empty slot shows as "(none)", so a failed load appears in the comparison and does not
        // stop the test on a null pointer.
        std::vector<std::string> out;
        for (graphics::D3DTexture* t : field(r).record.animation_frames)
            out.push_back(t && t->source_path ? platform::text::utf16_to_utf8(graphics::FileNamePart(t->source_path->c_str()))
                                              : "(none)");
        return out;
    };
    EXPECT_EQ(frame_names(c.draw_records[0]),
              (std::vector<std::string>{"tex012.png", "tex013.png", "tex014.png", "tex015.png"}));
    // The name has no digits to count, so all four frames resolve to the same picture; the frame
    // list still has its full length.
    EXPECT_EQ(frame_names(c.draw_records[1]), std::vector<std::string>(4, "plain.png"));
    // There is one slot per material, in material order, including the one whose layer was
    // refused.
    ASSERT_EQ(c.extra_textures.size(), 2u);
    ASSERT_NE(c.extra_textures[0], nullptr);
    EXPECT_EQ(platform::text::utf16_to_utf8(graphics::FileNamePart(c.extra_textures[0]->source_path->c_str())),
              "layer.png");
    // ".." would leave the texture's folder: refused, the slot stays empty.
    EXPECT_EQ(c.extra_textures[1], nullptr);
    EXPECT_TRUE(logged("refused texture name"));
    // The context gathers bits over all pieces, so this one is set even though one of the two
    // layers was refused.
    EXPECT_EQ(context.feature_bits & 0x40u, 0x40u);
}

// The same water text is loaded with and without pixel shaders. Bit 0x10 stays either way, while
// 0x4000000 and 0x100 survive only when shaders can be used.
TEST_F(FieldMaterialTest, WithoutPixelShadersWaterKeepsItsBitButNotTheUnderWaterPass) {
    for (const bool shaders : {true, false}) {
        SCOPED_TRACE(shaders);
        set_shaders(shaders);
        // Each round needs its own name: the first object stays alive until TearDown, and a second
        // one under the same name could not be told apart from it.
        const std::u16string name = shaders ? u"Lake.x" : u"Pond.x";
        placed(name, false, {material(1, "#Water.dds"), material(0, "#Shore.dds")});
        // The material is called Water while its texture is "#Water.dds"; the @material line
        // selects it by the name between the # and the extension.
        const auto text = extension("@material Water @water 0.1 0.2 @normalmap wave.png 1\n");
        FieldLoadContext context{text.get()};
        CModel* model = attach(name, &context);
        const MeshDrawRecord& water = body(model->object).draw_records[0];
        EXPECT_EQ(water.draw_callback, &graphics::DrawFieldMaterial);
        // The under-water bit is checked in the context and in the record separately, because the
        // trim must keep the two in step.
        EXPECT_EQ(context.feature_bits & 0x10u, 0x10u);
        EXPECT_EQ((context.feature_bits & 0x4000000u) != 0, shaders);
        EXPECT_EQ((water.mask & 0x4000000u) != 0, shaders);
        EXPECT_EQ((water.mask & 0x100u) != 0, shaders);
        // Only the declaration path adds normals and tangents.
        EXPECT_EQ(graphics::FindVertexElement(*body(model->object).mesh, gpu::declusage::tangent, 0) >= 0, shaders);
        // The colour element is present in both rounds, with all four vertices of the strip white.
        // It does not depend on the shader route as the tangents do.
        EXPECT_EQ(words(*body(model->object).mesh, gpu::declusage::color, 0), std::vector<std::uint32_t>(4, 0xFFFFFFFFu));
    }
}

// Each row holds one kind of material, the context bit it should leave, the draw routine, whether
// it has an update routine, and the pass its blend leads to.
TEST_F(FieldMaterialTest, RoutinesFollowTheFirstMatchingKind) {
    struct row_t {
        const char* body;
        std::uint32_t context_bit;
        graphics::record_draw_callback_t draw;
        bool fades;
        std::int32_t pass;
    };
    const row_t rows[] = {
        {"@trans 4 100 @blend alpha", 0x8, &graphics::DrawTransSurface, true, 9},
        // The test device's depth buffer has no stencil: the stencil kinds
        // lose their bits and take the plain route with their blend.
        {"@poket @blend alpha", 0x0, &graphics::DrawFieldMaterial, false, 9},
        {"@clip @blend add", 0x0, &graphics::DrawFieldMaterial, false, 13},
        {"@reflect @blend add", 0x20, &graphics::DrawFieldMaterial, false, 13},
    };
    // A precondition of the table: with a depth format that has a stencil, the @poket and @clip
    // rows would keep their bits and these expectations would no longer apply.
    ASSERT_EQ(device().present_parameters().auto_depth_stencil_format, gpu::fmt::d16);
    int n = 0;
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.body);
        // The row number becomes a single digit in the name, which works for up to ten rows.
        const std::u16string name = u"Kind" + std::u16string(1, char16_t(u'0' + n++)) + u".x";
        placed(name, false, {material(1, "#Piece.dds"), material(0)});
        const auto text = extension(std::string("@material Piece ") + row.body);
        FieldLoadContext context{text.get()};
        CModel* model = attach(name, &context);
        MeshDrawRecord& r = body(model->object).draw_records[0];
        EXPECT_EQ(r.draw_callback, row.draw);
        // Only the fading kind needs work between draws, so the other rows must leave the update
        // routine empty.
        EXPECT_EQ(r.update_callback != nullptr, row.fades);
        EXPECT_EQ(r.pass, row.pass);
        EXPECT_EQ(field(r).count, row.pass);
        // For the two stencil rows the expected bit is 0 and this check passes trivially; the next
        // two lines do the work for them.
        EXPECT_EQ(context.feature_bits & row.context_bit, row.context_bit);
        // Bits 0x2 and 0x4 belong to the stencil kinds. They must be gone from both the context
        // and the record.
        EXPECT_EQ(context.feature_bits & 0x6u, 0u);
        EXPECT_EQ(r.mask & 0x6u, 0u);
        if (row.fades) {
            // The piece's box: material 0's vertices 0, 1 and 2 of the strip.
            float box[6];
            // The box is stored as raw words, so its bytes are copied out as six floats: the
            // smallest x, y, z and then the largest. Vertices (0,0,0), (1,0,0) and (0,1,0) give 0,
            // 0, 0 and 1, 1, 0.
            std::memcpy(box, field(r).record.unused_words, sizeof box);
            EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{0, 0, 0, 1, 1, 0}));
            EXPECT_EQ(field(r).record.unused_float1, 1.0f);  // the diffuse alpha
        }
    }
}

// Sway weights end up in colour element 1 of the drawn mesh. They are copied from colour element 0
// of a separate sway object unless the mesh brings its own, in which case those stay untouched.
TEST_F(FieldMaterialTest, SwayColoursComeFromTheSwayObjectUnlessTheMeshHasThem) {
    D3DObject* sway = placed(u"Tree_grass.x", false);
    // Given a value unlike white and unlike the mesh's own weights, so the source of the copied
    // colours can be told.
    add_colour(body(sway), 0, 0x22446688u);
    for (const bool own_weights : {false, true}) {
        SCOPED_TRACE(own_weights);
        const std::u16string name = own_weights ? u"Reed.x" : u"Grass.x";
        D3DObject* object = placed(name, false, {material(1, "#Blade.dds"), material(0)});
        // Added before attaching, since the load decides at that moment whether the mesh already
        // has weights.
        if (own_weights) add_colour(body(object), 1, 0x11111111u);
        const auto text = extension("@material Blade @grass\n");
        FieldLoadContext context{text.get()};
        // The context only borrows the sway object; the fixture still releases it.
        context.sway = sway;
        CModel* model = attach(name, &context);
        EXPECT_EQ(context.feature_bits & 0x200000u, 0x200000u);
        EXPECT_EQ(words(*body(model->object).mesh, gpu::declusage::color, 1),
                  std::vector<std::uint32_t>(4, own_weights ? 0x11111111u : 0x22446688u));
    }
    // A sway object without this container's name says so.
    D3DObject* other = placed(u"Other_grass.x", false);
    // Containers are matched by name. After this the sway object offers "Trunk" while the model's
    // container is "Body", so the lookup fails and the message names the container that found no
    // partner.
    body(other).name = "Trunk";
    placed(u"Moss.x", false, {material(1, "#Blade.dds"), material(0)});
    {
        const auto text = extension("@material Blade @grass\n");
        FieldLoadContext context{text.get()};
        context.sway = other;
        attach(u"Moss.x", &context);
        EXPECT_TRUE(logged("揺れデータのメッシュ名が存在しません。(Body)"));
    }
    // Without a sway object the material loses its sway bit.
    placed(u"Bare.x", false, {material(1, "#Blade.dds"), material(0)});
    const auto text = extension("@material Blade @grass\n");
    FieldLoadContext context{text.get()};
    CModel* model = attach(u"Bare.x", &context);
    // The bit leaves the record and the context, and no colour element is added, so nothing later
    // expects weights that do not exist.
    EXPECT_EQ(body(model->object).draw_records[0].mask & 0x200000u, 0u);
    EXPECT_EQ(context.feature_bits & 0x200000u, 0u);
    EXPECT_LT(graphics::FindVertexElement(*body(model->object).mesh, gpu::declusage::color, 1), 0);
}

// A skinned container has three things that describe its vertices: the source mesh, the skin data
// and the drawn copy. Adding elements to only some of them would make skinning read or write with
// the wrong vertex size.
TEST_F(FieldMaterialTest, ASkinnedContainerKeepsSkinningAfterTheRebuild) {
    D3DObject* object = placed(u"Figure.x", true, {material(1, "#Skin.dds"), material(0)});
    // The normal map is what calls for the tangent elements and so for the rebuild.
    const auto text = extension("@material Skin @normalmap skin_n.png 1\n");
    FieldLoadContext context{text.get()};
    attach(u"Figure.x", &context);
    D3DObjMeshContainer& c = body(object);
    // Source, skin and drawn copy share the new layout.
    ASSERT_GE(graphics::FindVertexElement(*c.source_mesh, gpu::declusage::tangent, 0), 0);
    ASSERT_GE(graphics::FindVertexElement(*c.mesh, gpu::declusage::tangent, 0), 0);
    gpu::vertex_element_t skin_layout[gpu::max_decl_length];
    ASSERT_EQ(c.skin_info->declaration(skin_layout), gpu::ok);
    // Compares the byte size the skin data assumes for a vertex with the real one of the source
    // mesh.
    EXPECT_EQ(gpu::decl_vertex_size(skin_layout, 0), c.source_mesh->vertex_size());
    EXPECT_EQ(words(*c.mesh, gpu::declusage::color, 0), std::vector<std::uint32_t>(4, 0xFFFFFFFFu));
    // The strip has no texture coordinates: no tangents, as the log says.
    EXPECT_TRUE(logged("D3DXComputeTangent: error."));

    // Moving the arm moves vertices 2 and 3 of the drawn copy only.
    FindFrameByName(object->root_frame, "L_ARM")->transformation = platform::math::translation(0, 3, 0);
    // The frame was changed directly, so the flag has to announce it before UpdateTransform.
    // Skinning comes last because it uses the frame matrices computed there.
    object->flags |= D3DObject::transform_changed;
    ASSERT_EQ(object->UpdateTransform(0), gpu::ok);
    ASSERT_EQ(graphics::SkinMeshContainerNow(&c), gpu::ok);
    expect_near(float3_at(*c.mesh, gpu::declusage::position, 1), {1, 0, 0});
    // Vertex 2 starts at (0, 1, 0) and follows the arm up by 3 to (0, 4, 0). Vertex 1, just above,
    // does not belong to the arm and stays at (1, 0, 0).
    expect_near(float3_at(*c.mesh, gpu::declusage::position, 2), {0, 4, 0});
    expect_near(float3_at(*c.mesh, gpu::declusage::position, 3), {1, 4, 0});
    // Skinning writes the drawn copy again, and the white put in by the rebuild must survive that.
    EXPECT_EQ(words(*c.mesh, gpu::declusage::color, 0), std::vector<std::uint32_t>(4, 0xFFFFFFFFu));
}

// Built by hand because the strip has no texture coordinates, and tangents cannot be computed
// without them. The flat quad makes every expected vector an axis direction.
TEST_F(FieldMaterialTest, AFlatQuadGetsNormalsAndARepairedTangentFrame) {
    // A ground quad in y = 0, u along +x and v along −z, without normals.
    struct vertex_t {
        float x, y, z, u, v;
    };
    // v is 1 at z = 0 and 0 at z = 1, so it grows along -z, while u grows along +x.
    const vertex_t quad[4] = {{0, 0, 0, 0, 1}, {0, 0, 1, 0, 0}, {1, 0, 0, 1, 1}, {1, 0, 1, 1, 0}};
    auto* object = new D3DObject();
    objects_.push_back(object);
    auto* frame = new graphics::D3DObjFrame();
    auto* c = new D3DObjMeshContainer();
    c->name = "Ground";
    // The container is hung on the frame and the frame on the object before the first assertion
    // that can return early, so TearDown reaches all of them through the object.
    frame->mesh_container = c;
    object->root_frame = frame;
    ASSERT_EQ(mesh::create_mesh_fvf(2, 4, mesh::mesh_option::systemmem, gpu::fvf::xyz | gpu::fvf::tex1, device(),
                                    c->mesh),
              gpu::ok);
    void* p = nullptr;
    ASSERT_EQ(c->mesh->lock_vertex_buffer(0, p), gpu::ok);
    std::memcpy(p, quad, sizeof quad);
    ASSERT_EQ(c->mesh->unlock_vertex_buffer(), gpu::ok);
    ASSERT_EQ(c->mesh->lock_index_buffer(0, p), gpu::ok);
    // The winding makes both normals point up: for 0, 1, 2 the edges (0, 0, 1) and (1, 0, 0) have
    // the cross product (0, 1, 0), and 2, 1, 3 turns the same way.
    const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(p, indices, sizeof indices);
    ASSERT_EQ(c->mesh->unlock_index_buffer(), gpu::ok);
    // The mesh was filled by hand, so its faces are sorted by attribute here before the load works
    // with its subsets. The face and vertex maps are not needed, hence the null arguments.
    ASSERT_EQ(c->mesh->optimize_attribute_sort(nullptr, nullptr, nullptr, nullptr), gpu::ok);
    c->materials.resize(1);
    // One material for the single subset, under the name that the @material line below selects.
    c->material_names = {std::string("Ground")};
    ASSERT_EQ(object->SetName(u"Ground.x"), gpu::ok);
    const auto text = extension("@material Ground @normalmap ground_n.png 1\n");
    FieldLoadContext context{text.get()};
    attach(u"Ground.x", &context);

    for (std::uint32_t v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        expect_near(float3_at(*c->mesh, gpu::declusage::normal, v), {0, 1, 0});
        // Before the repair the tangent is +x and the binormal −z; after it
        // the tangent is −(N × T) = +z and the binormal T.
        expect_near(float3_at(*c->mesh, gpu::declusage::tangent, v), {0, 0, 1});
        // With N = (0, 1, 0) and T = (1, 0, 0), N × T is (0, 0, -1). Its negative is the new
        // tangent (0, 0, 1), and the old tangent moves here as the binormal.
        expect_near(float3_at(*c->mesh, gpu::declusage::binormal, v), {1, 0, 0});
    }
    EXPECT_FALSE(logged("D3DXComputeTangent: error."));
    EXPECT_FALSE(logged("D3DXComputeNormals: error."));

    // The repair needs all three elements.
    std::shared_ptr<mesh::mesh_t> plain;
    // This mesh has a position and a normal but no tangent or binormal, so the repair must fail
    // and not write to elements that are missing.
    ASSERT_EQ(mesh::create_mesh_fvf(1, 3, mesh::mesh_option::systemmem, gpu::fvf::xyz | gpu::fvf::normal, device(), plain),
              gpu::ok);
    EXPECT_EQ(graphics::FixTangentFrame(*plain), gpu::e_fail);
}

// The context collects over all pieces of a load: two vector sums, the highest vertex and a count.
// The sums are not divided by the count.
TEST_F(FieldMaterialTest, WaterSurfacesAddTheirCentresBoundsAndHighestVertex) {
    // The strip: material 0 covers vertices 0, 1, 2 and material 1
    // vertices 1, 2, 3, each with its box centre at (0.5, 0.5, 0).
    struct row_t {
        const char* text;
        vector3_t a, b, highest;
        std::uint32_t count;
    };
    // In the second row the @reflect piece counts as a surface as well: it adds (0.5, 0.5, 0) to
    // the first sum, taking (0.5, 1, 0) to (1, 1.5, 0), and (0.5, 0, 0) to the second. Its vertex
    // 3 is as high as vertex 2 but does not replace it. In the last row the zeros are the
    // untouched start values.
    const row_t rows[] = {
        {"@material One @water 0.1 0.2\n", {0.5f, 1, 0}, {0.5f, 0, 0}, {0, 1, 0}, 1},
        {"@material One @water 0.1 0.2\n@material Two @reflect\n", {1, 1.5f, 0}, {1, 0, 0}, {0, 1, 0}, 2},
        // Water without an under-water value adds nothing.
        {"@material One @water 0.1 0\n", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0},
    };
    int n = 0;
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.text);
        const std::u16string name = u"Sea" + std::u16string(1, char16_t(u'0' + n++)) + u".x";
        placed(name, false, {material(1, "#One.dds"), material(0, "#Two.dds")});
        const auto text = extension(row.text);
        // A fresh context for each row, because the sums and the count would otherwise carry over
        // from the row before.
        FieldLoadContext context{text.get()};
        attach(name, &context);
        expect_near(context.water_sum_a, row.a);
        expect_near(context.water_sum_b, row.b);
        expect_near(context.highest_water, row.highest);
        EXPECT_EQ(context.water_surface_count, row.count);
    }
}

}  // namespace
