// X files that other programs wrote: the test models of an independent
// importer, from several exporters and in every form (text, binary with
// 32-bit floats, compressed), each loaded once through our reader and our
// hierarchy load and compared with what that importer reads.
//
// The importer builds a scene of its own, so only what both describe is
// compared, mapped like this:
// - frames: its nodes, less the unnamed root it adds over several
//   top-level frames; each keeps its parent;
// - meshes: it splits each mesh into one per material its faces use, hung on
//   the node of the frame that holds it, so the meshes of one frame are
//   compared together: its meshes against our attribute ranges;
// - faces: it keeps polygons where we split them into fans, so a polygon of
//   n corners is n - 2 of our triangles;
// - positions: it gives each face corner a vertex of its own where we split
//   a vertex only by its normals, and it turns the left-handed coordinates
//   right-handed (z negated), so the meshes' bounds are compared, z turned
//   back;
// - bones: each of its meshes keeps the bones that move its vertices, so a
//   frame's bones are those of our skins that move a vertex;
// - animation sets: one animation per set with a channel per animated frame,
//   the length in ticks at the set's ticks per second.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "gpu_test_fixture.h"
#include "platform/animation.h"
#include "platform/mesh.h"
#include "platform/mesh_hierarchy.h"
#include "platform/skin.h"

#ifndef HALVORINE_EXPORTER_MODELS
#error "the folder of other exporters' X files is not set"
#endif

namespace gpu_test {
namespace {

namespace pm = platform::mesh;
namespace xf = platform::xfile;
using platform::hr::result_t;

// Plain records, nothing kept beside them.
class plain_hierarchy_t : public pm::allocate_hierarchy_t {
public:
    result_t create_frame(std::string_view name, pm::frame_t*& out) override {
        out = new pm::frame_t;
        out->name = std::string(name);
        return platform::hr::s_ok;
    }
    result_t create_mesh_container(std::string_view name, const std::shared_ptr<pm::mesh_t>& mesh,
                                   std::span<const pm::x_material_t>, std::span<const std::uint32_t>,
                                   const std::shared_ptr<pm::skin_info_t>& skin_info,
                                   pm::mesh_container_t*& out) override {
        auto* c = new pm::mesh_container_t;
        c->name = std::string(name);
        c->mesh = mesh;
        c->skin_info = skin_info;
        out = c;
        return platform::hr::s_ok;
    }
    result_t destroy_frame(pm::frame_t* frame) override {
        delete frame;
        return platform::hr::s_ok;
    }
    result_t destroy_mesh_container(pm::mesh_container_t* container) override {
        delete container;
        return platform::hr::s_ok;
    }
};

// What both loaders can say of one file, as text that compares line by line.
struct summary_t {
    std::set<std::string> frames;  // "name < parent"
    std::map<std::string, std::string> meshes;  // by the frame that holds them
    std::vector<std::string> sets;
};

// The meshes of one frame, added up.
struct meshes_t {
    unsigned materials_used = 0, triangles = 0;
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    std::set<std::string> bones;

    void point(float x, float y, float z) {
        const float p[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], p[i]);
            hi[i] = std::max(hi[i], p[i]);
        }
    }
    std::string text() const {
        std::ostringstream o;
        o.precision(4);
        o << materials_used << " materials used, " << triangles << " triangles, within";
        for (int i = 0; i < 3; ++i) o << " " << lo[i] << ".." << hi[i];
        o << ", bones";
        for (const auto& b : bones) o << " " << b;
        return o.str();
    }
};

summary_t summarise(const aiScene& scene) {
    summary_t s;
    auto walk = [&](auto& self, const aiNode& n, const std::string& parent) -> void {
        const std::string name = n.mName.C_Str();
        const bool added_root = !n.mParent && name == "$dummy_root";
        if (!added_root) s.frames.insert(name + " < " + parent);
        if (n.mNumMeshes) {
            meshes_t m;
            for (unsigned i = 0; i < n.mNumMeshes; ++i) {
                const aiMesh& mesh = *scene.mMeshes[n.mMeshes[i]];
                ++m.materials_used;
                for (unsigned f = 0; f < mesh.mNumFaces; ++f) m.triangles += mesh.mFaces[f].mNumIndices - 2;
                // z turned back to the file's left-handed coordinates
                for (unsigned v = 0; v < mesh.mNumVertices; ++v) m.point(mesh.mVertices[v].x, mesh.mVertices[v].y, -mesh.mVertices[v].z);
                for (unsigned b = 0; b < mesh.mNumBones; ++b) m.bones.insert(mesh.mBones[b]->mName.C_Str());
            }
            s.meshes[name] = m.text();
        }
        for (unsigned i = 0; i < n.mNumChildren; ++i) self(self, *n.mChildren[i], added_root ? "" : name);
    };
    walk(walk, *scene.mRootNode, "");
    for (unsigned a = 0; a < scene.mNumAnimations; ++a) {
        const aiAnimation& set = *scene.mAnimations[a];
        std::ostringstream o;
        o << set.mName.C_Str() << ": " << set.mNumChannels << " animations, " << set.mDuration << " ticks at " << set.mTicksPerSecond;
        s.sets.push_back(o.str());
    }
    return s;
}

class exporters_fixture : public gpu_fixture {
protected:
    void TearDown() override {
        if (root) EXPECT_EQ(pm::frame_destroy(root, alloc), platform::hr::s_ok);
        gpu_fixture::TearDown();
    }

    result_t load(const std::string& file) {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
        return pm::load_mesh_hierarchy_from_x_in_memory(bytes, pm::mesh_option::systemmem | pm::mesh_option::bits32, *device, alloc,
                                                        nullptr, root, controller, &error);
    }

    summary_t summarise() {
        summary_t s;
        walk(root, "", s);
        if (controller)
            for (std::uint32_t i = 0; i < controller->animation_set_count(); ++i) {
                const auto set = controller->animation_set(i);
                std::ostringstream o;
                o << set->name() << ": " << set->animation_count() << " animations, " << set->period() * set->ticks_per_second() << " ticks at "
                  << set->ticks_per_second();
                s.sets.push_back(o.str());
            }
        return s;
    }

    void walk(pm::frame_t* f, const std::string& parent, summary_t& s) {
        for (; f; f = f->sibling) {
            s.frames.insert(f->name + " < " + parent);
            if (f->mesh_container) {
                meshes_t m;
                for (auto* c = f->mesh_container; c; c = c->next) add(*c, m);
                s.meshes[f->name] = m.text();
            }
            walk(f->first_child, f->name, s);
        }
    }

    static void add(pm::mesh_container_t& c, meshes_t& to) {
        pm::mesh_t& m = *c.mesh;
        std::uint32_t ranges = 0;
        EXPECT_EQ(m.attribute_table(nullptr, &ranges), ok);
        to.materials_used += ranges;
        to.triangles += m.face_count();
        void* p = nullptr;
        ASSERT_EQ(m.lock_vertex_buffer(lock::readonly, p), ok);
        for (std::uint32_t v = 0; v < m.vertex_count(); ++v) {
            float xyz[3];
            std::memcpy(xyz, static_cast<const std::uint8_t*>(p) + std::size_t(v) * m.vertex_size(), sizeof xyz);
            to.point(xyz[0], xyz[1], xyz[2]);
        }
        EXPECT_EQ(m.unlock_vertex_buffer(), ok);
        if (c.skin_info)
            for (std::uint32_t b = 0; b < c.skin_info->num_bones(); ++b)
                if (c.skin_info->num_bone_influences(b)) to.bones.insert(c.skin_info->bone_name(b));
    }

    plain_hierarchy_t alloc;
    pm::frame_t* root = nullptr;
    std::shared_ptr<platform::anim::controller_t> controller;
    std::string error;
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string s(std::filesystem::file_size(path), '\0');
    in.read(s.data(), static_cast<std::streamsize>(s.size()));
    return s;
}

// Files that are damaged, with the reason our reader gives; every other file
// loads, and the importer agrees on which are damaged.
const std::map<std::string, std::string> refused = {
    // The compressed cube with one byte of its deflate stream changed.
    {"OV_GetNextToken", "a compressed block does not inflate to its size"},
};

TEST_F(exporters_fixture, EveryExportersFileLoadsAsTheIndependentImporterReadsIt) {
    std::map<std::string, std::string> files;  // by name, each read once
    for (const auto& e : std::filesystem::directory_iterator(HALVORINE_EXPORTER_MODELS))
        if (e.is_regular_file())
            if (std::string file = read_file(e.path()); file.starts_with("xof ")) files[e.path().filename().string()] = std::move(file);
    // Text, binary and compressed forms, another exporter's binary file and a
    // damaged one must be among them.
    for (const char* must : {"test_cube_text.x", "test_cube_binary.x", "test_cube_compressed.x", "fromtruespace_bin32.x", "OV_GetNextToken"})
        ASSERT_TRUE(files.count(must)) << must << " is not in " << HALVORINE_EXPORTER_MODELS;

    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(file.data(), file.size(), 0, "x");
        if (root) EXPECT_EQ(pm::frame_destroy(root, alloc), platform::hr::s_ok);
        root = nullptr;
        controller.reset();
        error.clear();
        const result_t r = load(file);
        if (const auto it = refused.find(name); it != refused.end()) {
            EXPECT_TRUE(platform::hr::failed(r));
            EXPECT_FALSE(root);
            EXPECT_NE(error.find(it->second), std::string::npos) << error;
            EXPECT_FALSE(scene) << "the importer reads what we refuse";
            continue;
        }
        EXPECT_EQ(r, platform::hr::s_ok) << error;
        EXPECT_TRUE(scene) << importer.GetErrorString();
        if (platform::hr::failed(r) || !scene) continue;
        const summary_t ours = summarise(), theirs = gpu_test::summarise(*scene);
        EXPECT_FALSE(ours.meshes.empty());
        EXPECT_EQ(ours.frames, theirs.frames);
        EXPECT_EQ(ours.meshes, theirs.meshes);
        EXPECT_EQ(ours.sets, theirs.sets);
    }
}

}  // namespace
}  // namespace gpu_test
