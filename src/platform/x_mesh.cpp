/*
 * Decodes the objects of a parsed X file into triangle meshes and a tree of frames. Both entry
 * points read object data through a bounds-checked reader; bad data raises an exception that they
 * catch, and they then empty the result and hand back the reason. A mesh is decoded in two stages:
 * its lists are first gathered as the file indexes them, then vertices are split by normal,
 * polygons are cut into triangles and each per-vertex list is expanded through one table of
 * origins. Adjacency is worked out later from the finished mesh, over the point representatives
 * that the second stage fills in.
 */
#include "platform/x_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace platform::xmesh {

namespace {

// Raised inside the decoder for bad data; turned into `invalid_data` at the
// two entry points.
struct bad_data_t : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The helpers below report bad data by throwing from here instead of returning a status, so they
// must run inside the try block of an entry point.
[[noreturn]] void fail(const std::string& message) { throw bad_data_t(message); }

// Reads an object's data as its standard template lays it out, never past
// its end.
class reader_t {
public:
    // Keeps a view of the object's bytes, not a copy, so the object must outlive the reader. The
    // text in `where` serves the error messages.
    reader_t(const xfile::object_t& o, std::string where) : data_(o.data()), where_(std::move(where)) {}

    std::uint32_t u32() { return take<std::uint32_t>(); }
    std::uint16_t u16() { return take<std::uint16_t>(); }
    float f32() { return take<float>(); }
    math::vector3_t vector3() {
        const float x = f32(), y = f32();
        // Each read moves the position, so order matters: x and y are taken in their own
        // declaration before z is read here.
        return {x, y, f32()};
    }
    math::matrix_t matrix() {
        math::matrix_t m;
        for (auto& row : m.m)
            for (float& v : row) v = f32();
        return m;
    }
    std::string string() {
        const auto* begin = data_.data() + at_;
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(begin, 0, data_.size() - at_));
        // A text must have its closing zero within the data. For the bytes "ab" and a zero, `end`
        // lies 2 past `begin`, the position moves on by 3 and "ab" is returned.
        if (!end) fail(where_ + ": a text runs past the data");
        at_ += static_cast<std::size_t>(end - begin) + 1;
        return std::string(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
    }
    // A count of items of at least `each` bytes that the rest of the data
    // must be able to hold.
    std::uint32_t count(std::size_t each, const char* what) {
        const std::uint32_t n = u32();
        // Dividing what is left avoids the overflow that n * each could have. With 100 bytes left
        // and items of 12, a count of 8 passes and 9 fails. Callers size their vectors by the
        // result, so this also bounds the allocation. `each` must not be 0.
        if (n > (data_.size() - at_) / each) fail(where_ + ": " + what + " counts more than the data holds");
        return n;
    }

private:
    // Every read that moves by a fixed size comes through here. The position never passes the end,
    // so the subtraction cannot wrap. The bytes are copied out because a value may stand
    // unaligned, for example after a text.
    template <class T>
    T take() {
        if (data_.size() - at_ < sizeof(T)) fail(where_ + ": the data ends early");
        T v;
        std::memcpy(&v, data_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return v;
    }

    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
    std::string where_;
};

std::string mesh_where(const xfile::object_t& mesh) { return mesh.name().empty() ? std::string("a mesh") : "the mesh \"" + mesh.name() + "\""; }

// Copies the bytes, so the result does not depend on the object afterwards.
user_data_t user_data_of(const xfile::object_t& o) {
    const auto d = o.data();
    return {o.type(), o.name(), std::vector<std::uint8_t>(d.begin(), d.end())};
}

std::uint32_t argb(const rgba_t& c) {
    // NaN is turned into 0 first, because clamp would let it through and rounding it gives no
    // defined number. A component of 0.5 becomes 127.5 and rounds to 128, so red 1, green 0.5,
    // blue 0 and alpha 1 pack to 0xFFFF8000.
    const auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 255.0f)); };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

material_t read_material(const xfile::object_t& o, const std::string& where) {
    reader_t r(o, where + ", material \"" + o.name() + "\"");
    material_t m;
    m.name = o.name();
    m.diffuse.r = r.f32();
    m.diffuse.g = r.f32();
    m.diffuse.b = r.f32();
    m.diffuse.a = r.f32();
    m.power = r.f32();
    // A braced list is evaluated from left to right, which keeps these reads in file order; the
    // same calls as function arguments would have no fixed order.
    m.specular = {r.f32(), r.f32(), r.f32()};
    m.emissive = {r.f32(), r.f32(), r.f32()};
    for (std::size_t i = 0; i < o.child_count(); ++i) {
        if (o.child(i).type() != xfile::tid::texture_filename()) continue;
        reader_t t(o.child(i), where + ", texture of material \"" + o.name() + "\"");
        m.texture = t.string();
        // The first texture name is the one used; later ones are not even read.
        break;
    }
    return m;
}

// Limits that keep the decoded mesh within a small multiple of the file
// (each is copied to every split vertex): the device's texture coordinate
// sets and declaration length, and more weights per vertex than any
// exporter writes.
constexpr std::size_t max_texcoord_sets = 8;
// An element takes at most 4 dwords, so this holds a vertex's declared data to 256 dwords.
constexpr std::size_t max_elements = 64;
constexpr std::uint32_t max_influences = 16;

// The size of each vertex element type in dwords (0 for types a file cannot use).
std::uint32_t element_dwords(std::uint32_t type) {
    // The type is the index into this table: type 2 takes 3 dwords, and 17 or more is past the end
    // and gives 0, which the caller rejects.
    static constexpr std::uint8_t sizes[] = {1, 2, 3, 4, 1, 1, 1, 2, 1, 1, 2, 1, 2, 1, 1, 1, 2};
    return type < std::size(sizes) ? sizes[type] : 0;
}

// Polygons as one list of corners and where each polygon starts.
struct polygons_t {
    std::vector<std::uint32_t> corners;
    // Starts with a 0 and holds one entry more than there are polygons, so the end of the last one
    // needs no special case. A triangle and a quad give {0, 3, 7}: size() is 2, corners_of(1) is 7
    // - 3 = 4 and at(1, 0) is corners[3].
    std::vector<std::uint32_t> starts{0};
    std::size_t size() const { return starts.size() - 1; }
    std::size_t corners_of(std::size_t f) const { return starts[f + 1] - starts[f]; }
    std::uint32_t at(std::size_t f, std::size_t k) const { return corners[starts[f] + k]; }
};

// The parts of a Mesh as the file gives them, before vertices are split.
struct file_mesh_t {
    std::vector<math::vector3_t> vertices;
    polygons_t faces;
    std::vector<math::vector3_t> normals;
    // Has the same polygon and corner counts as `faces` once it has been read, so the same pair
    // (f, k) addresses a corner's vertex and its normal.
    polygons_t face_normals;
    std::vector<std::vector<math::vector2_t>> texcoords;
    std::vector<std::uint32_t> colors;  // per file vertex, when given
    std::vector<std::uint32_t> face_materials;
    std::vector<std::uint32_t> duplication;  // per file vertex, when given
};

// Serves both the face list and the face normal list. `limit` is the number of items the indices
// may name, so the highest valid index is limit - 1.
polygons_t read_polygons(reader_t& r, std::size_t limit, const std::string& where, const char* what, const char* index_name) {
    polygons_t p;
    // Each polygon takes at least the 4 bytes of its own corner count, even with no corners, which
    // is the smallest size the count can be checked against.
    const std::uint32_t n = r.count(4, what);
    p.starts.reserve(std::size_t{n} + 1);
    for (std::uint32_t f = 0; f < n; ++f) {
        const std::uint32_t corners = r.count(4, what);
        for (std::uint32_t k = 0; k < corners; ++k) {
            const std::uint32_t i = r.u32();
            if (i >= limit) fail(where + ": " + index_name + " index " + std::to_string(i) + " is past the " + std::to_string(limit) + " given");
            p.corners.push_back(i);
        }
        p.starts.push_back(static_cast<std::uint32_t>(p.corners.size()));
    }
    return p;
}

// Appends to several lists of `out` and adds to its element size, so `out` must come in empty.
// When bad data is found it is left half filled, and the caller has to discard it.
void decode(const xfile::object_t& mesh, mesh_data_t& out) {
    const std::string where = mesh_where(mesh);
    out.name = mesh.name();
    file_mesh_t fm;
    {
        reader_t r(mesh, where);
        // A vertex is three floats, 12 bytes.
        const std::uint32_t nv = r.count(12, "the vertex list");
        fm.vertices.resize(nv);
        for (auto& v : fm.vertices) v = r.vector3();
        fm.faces = read_polygons(r, nv, where, "the face list", "a face's vertex");
        for (std::size_t f = 0; f < fm.faces.size(); ++f)
            if (fm.faces.corners_of(f) < 3) fail(where + ": face " + std::to_string(f) + " has " + std::to_string(fm.faces.corners_of(f)) + " corners");
    }
    const std::size_t nv = fm.vertices.size();

    bool seen_normals = false, seen_colors = false, seen_materials = false, seen_decl = false, seen_duplication = false;
    // Guards the children that may occur once; a second would overwrite or mix with the first.
    // Texture coordinates and skin weights may repeat, one child for each set or bone.
    const auto once = [&](bool& seen, const char* what) {
        if (seen) fail(where + ": holds two " + what);
        seen = true;
    };
    for (std::size_t c = 0; c < mesh.child_count(); ++c) {
        const xfile::object_t& o = mesh.child(c);
        const xfile::guid_t& type = o.type();
        if (type == xfile::tid::mesh_normals()) {
            once(seen_normals, "MeshNormals");
            reader_t r(o, where + ", normals");
            fm.normals.resize(r.count(12, "the normal list"));
            for (auto& n : fm.normals) n = r.vector3();
            fm.face_normals = read_polygons(r, fm.normals.size(), where, "the face normal list", "a normal");
            if (fm.face_normals.size() != fm.faces.size())
                fail(where + ": has " + std::to_string(fm.faces.size()) + " faces but " + std::to_string(fm.face_normals.size()) + " face normals");
            for (std::size_t f = 0; f < fm.faces.size(); ++f)
                if (fm.face_normals.corners_of(f) != fm.faces.corners_of(f))
                    fail(where + ": face " + std::to_string(f) + " has " + std::to_string(fm.faces.corners_of(f)) + " corners but " +
                         std::to_string(fm.face_normals.corners_of(f)) + " normals");
        } else if (type == xfile::tid::mesh_texture_coords()) {
            // Tested before the set is added, so the eighth is accepted and the ninth fails.
            if (fm.texcoords.size() == max_texcoord_sets) fail(where + ": holds more than " + std::to_string(max_texcoord_sets) + " texture coordinate sets");
            reader_t r(o, where + ", texture coordinates");
            const std::uint32_t n = r.count(8, "the texture coordinate list");
            if (n != nv) fail(where + ": has " + std::to_string(nv) + " vertices but " + std::to_string(n) + " texture coordinates");
            auto& set = fm.texcoords.emplace_back(n);
            for (auto& t : set) {
                t.x = r.f32();
                t.y = r.f32();
            }
        } else if (type == xfile::tid::mesh_vertex_colors()) {
            once(seen_colors, "MeshVertexColors");
            reader_t r(o, where + ", vertex colours");
            const std::uint32_t n = r.count(20, "the vertex colour list");
            // The list need not name every vertex: those left out stay opaque white, and one named
            // twice keeps the later colour. An entry is an index and four floats, 20 bytes.
            fm.colors.assign(nv, 0xFFFFFFFFu);
            for (std::uint32_t k = 0; k < n; ++k) {
                const std::uint32_t v = r.u32();
                rgba_t col;
                col.r = r.f32();
                col.g = r.f32();
                col.b = r.f32();
                col.a = r.f32();
                if (v >= nv) fail(where + ": a vertex colour names vertex " + std::to_string(v) + " of " + std::to_string(nv));
                fm.colors[v] = argb(col);
            }
        } else if (type == xfile::tid::mesh_material_list()) {
            once(seen_materials, "MeshMaterialList");
            reader_t r(o, where + ", material list");
            // Not checked against the data size, since the materials are child objects and not
            // part of these bytes. Nothing is allocated by this number; it is compared below with
            // the materials found.
            const std::uint32_t nm = r.u32();
            const std::uint32_t nf = r.count(4, "the material index list");
            if (nf > fm.faces.size())
                fail(where + ": has " + std::to_string(fm.faces.size()) + " faces but " + std::to_string(nf) + " material indices");
            std::vector<std::uint32_t> list(nf);
            for (auto& i : list) {
                i = r.u32();
                if (i >= nm) fail(where + ": material index " + std::to_string(i) + " is past the " + std::to_string(nm) + " materials");
            }
            // The materials keep the order of the children, because the indices just read count in
            // that order.
            for (std::size_t k = 0; k < o.child_count(); ++k)
                if (o.child(k).type() == xfile::tid::material()) out.materials.push_back(read_material(o.child(k), where));
            if (out.materials.size() != nm)
                fail(where + ": its material list counts " + std::to_string(nm) + " materials but holds " + std::to_string(out.materials.size()));
            // A list shorter than the faces repeats its last index, as the
            // system's loader reads it; an empty one gives every face 0.
            fm.face_materials.assign(fm.faces.size(), list.empty() ? 0 : list.back());
            // With 5 faces and the list {0, 2}, the line above fills in 2 everywhere and this copy
            // gives {0, 2, 2, 2, 2}. The check on `nf` keeps the copy within the faces.
            std::copy(list.begin(), list.end(), fm.face_materials.begin());
        } else if (type == xfile::tid::decl_data()) {
            once(seen_decl, "DeclData");
            reader_t r(o, where + ", declaration data");
            out.elements.resize(r.count(16, "the vertex element list"));
            if (out.elements.size() > max_elements)
                fail(where + ": declares " + std::to_string(out.elements.size()) + " vertex elements, more than " + std::to_string(max_elements));
            for (auto& e : out.elements) {
                e.type = r.u32();
                e.method = r.u32();
                e.usage = r.u32();
                e.usage_index = r.u32();
                const std::uint32_t d = element_dwords(e.type);
                if (d == 0) fail(where + ": a vertex element has the unknown type " + std::to_string(e.type));
                // The running sum becomes the size of one vertex in dwords, which the data check
                // below and the copying for split vertices rely on.
                out.element_dwords += d;
            }
            const std::uint32_t n = r.count(4, "the declaration data");
            // Multiplied in 64 bits, because 20 million vertices of 256 dwords already exceed 32
            // bits and a wrapped product could match a wrong count.
            if (static_cast<std::uint64_t>(n) != static_cast<std::uint64_t>(nv) * out.element_dwords)
                fail(where + ": its declaration data holds " + std::to_string(n) + " dwords for " + std::to_string(nv) + " vertices of " +
                     std::to_string(out.element_dwords));
            out.element_data.resize(n);
            for (auto& d : out.element_data) d = r.u32();
        } else if (type == xfile::tid::vertex_duplication_indices()) {
            once(seen_duplication, "VertexDuplicationIndices");
            reader_t r(o, where + ", duplication indices");
            const std::uint32_t n = r.u32();
            const std::uint32_t originals = r.u32();
            if (n != nv) fail(where + ": has " + std::to_string(nv) + " vertices but " + std::to_string(n) + " duplication indices");
            if (originals > nv) fail(where + ": names " + std::to_string(originals) + " original vertices of " + std::to_string(nv));
            // An index names the vertex a vertex was copied from. Some
            // exporters name the first copy, which may lie past the count of
            // originals they give, so an index need only name a vertex.
            fm.duplication.resize(n);
            for (auto& i : fm.duplication) {
                i = r.u32();
                if (i >= nv) fail(where + ": a duplication index " + std::to_string(i) + " is past its " + std::to_string(nv) + " vertices");
            }
        } else if (type == xfile::tid::skin_mesh_header()) {
            if (out.skin_header) fail(where + ": holds two XSkinMeshHeader");
            reader_t r(o, where + ", skin header");
            skin_header_t h;
            h.max_weights_per_vertex = r.u16();
            h.max_weights_per_face = r.u16();
            h.bones = r.u16();
            out.skin_header = h;
        } else if (type == xfile::tid::skin_weights()) {
            reader_t r(o, where + ", skin weights");
            bone_t b;
            b.name = r.string();
            // An entry counts as 8 bytes, an index and a weight, but the two are not interleaved:
            // all n indices come first, then all n weights, then the offset matrix.
            const std::uint32_t n = r.count(8, "the skin weight list");
            b.vertices.resize(n);
            for (auto& v : b.vertices) {
                v = r.u32();
                if (v >= nv) fail(where + ": the weights of bone \"" + b.name + "\" name vertex " + std::to_string(v) + " of " + std::to_string(nv));
            }
            b.weights.resize(n);
            for (auto& w : b.weights) w = r.f32();
            b.offset = r.matrix();
            out.bones.push_back(std::move(b));
        } else {
            out.user_data.push_back(user_data_of(o));
        }
    }
    // Checked after the loop because the header may stand before or after the weights it counts.
    if (out.skin_header && out.skin_header->bones != out.bones.size())
        fail(where + ": its skin header counts " + std::to_string(out.skin_header->bones) + " bones but it holds " + std::to_string(out.bones.size()));

    // Split the file vertices by the normal each face corner uses: file
    // vertex v stays vertex v with the first normal it is used with; each
    // other (vertex, normal) pair becomes a new vertex.
    std::vector<std::uint32_t> origin(nv);
    for (std::uint32_t v = 0; v < nv; ++v) origin[v] = v;
    // Cannot clash with a real normal: the normal count is a 32-bit number, so the highest index
    // is one below this.
    constexpr std::uint32_t unused = 0xFFFFFFFFu;
    // Runs parallel to `origin`: the two must grow together, as entry i of both describes output
    // vertex i.
    std::vector<std::uint32_t> vertex_normal;
    std::vector<std::vector<std::uint32_t>> splits(nv);  // further vertices made from each file vertex
    const bool with_normals = seen_normals;
    if (with_normals) vertex_normal.assign(nv, unused);
    // Finds the vertex already made for a pair, so that later corners with the same vertex and
    // normal share it.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> made;
    std::vector<std::uint32_t> corners;
    for (std::size_t f = 0; f < fm.faces.size(); ++f) {
        corners.assign(fm.faces.corners.begin() + fm.faces.starts[f], fm.faces.corners.begin() + fm.faces.starts[f + 1]);
        if (with_normals) {
            for (std::size_t k = 0; k < corners.size(); ++k) {
                const std::uint32_t v = corners[k], n = fm.face_normals.at(f, k);
                // The first corner to use a vertex claims it for its normal. Say there are 4 file
                // vertices and vertex 2 is met with normal 5, then 7, then 7 again: the first
                // keeps 2, the second makes vertex 4 with origin 2, and the third finds 4 in the
                // map.
                if (vertex_normal[v] == unused || vertex_normal[v] == n) {
                    vertex_normal[v] = n;
                    continue;
                }
                // The size of `origin` before the push is the index the new vertex will get.
                auto [it, added] = made.try_emplace({v, n}, static_cast<std::uint32_t>(origin.size()));
                if (added) {
                    origin.push_back(v);
                    vertex_normal.push_back(n);
                    splits[v].push_back(it->second);
                }
                corners[k] = it->second;
            }
        }
        const std::uint32_t attribute = fm.face_materials.empty() ? 0 : fm.face_materials[f];
        // Cuts the polygon into a fan around its first corner, keeping the corner order: a quad a,
        // b, c, d gives (a, b, c) and (a, c, d). Each triangle repeats the face's material index,
        // so attributes stay one per triangle.
        for (std::size_t k = 1; k + 1 < corners.size(); ++k) {
            out.indices.insert(out.indices.end(), {corners[0], corners[k], corners[k + 1]});
            out.attributes.push_back(attribute);
        }
    }

    const std::size_t count = origin.size();
    out.positions.resize(count);
    out.point_reps.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.positions[i] = fm.vertices[origin[i]];
        // A split vertex takes the representative of its file vertex, so both count as the same
        // point and a change of normal does not cut the surface apart for adjacency().
        out.point_reps[i] = fm.duplication.empty() ? origin[i] : fm.duplication[origin[i]];
    }
    if (with_normals) {
        out.normals.resize(count);
        // A file vertex that no face uses never got a normal and keeps the default value.
        for (std::size_t i = 0; i < count; ++i)
            if (vertex_normal[i] != unused) out.normals[i] = fm.normals[vertex_normal[i]];
    }
    if (!fm.colors.empty()) {
        out.colors.resize(count);
        for (std::size_t i = 0; i < count; ++i) out.colors[i] = fm.colors[origin[i]];
    }
    for (const auto& set : fm.texcoords) {
        auto& to = out.texcoords.emplace_back(count);
        for (std::size_t i = 0; i < count; ++i) to[i] = set[origin[i]];
    }
    // With no vertex split, `origin` maps each vertex to itself and the data already fits.
    if (!out.element_data.empty() && count != nv) {
        std::vector<std::uint32_t> data(count * out.element_dwords);
        for (std::size_t i = 0; i < count; ++i)
            std::copy_n(out.element_data.begin() + static_cast<std::ptrdiff_t>(origin[i] * out.element_dwords), out.element_dwords,
                        data.begin() + static_cast<std::ptrdiff_t>(i * out.element_dwords));
        out.element_data = std::move(data);
    }
    // Counted on file vertices before the bone lists grow, so the limit also bounds the expansion
    // below: a split vertex adds at most 16 entries. A vertex repeated within one bone counts each
    // time.
    std::vector<std::uint32_t> influences(nv, 0);
    for (const auto& b : out.bones)
        for (std::uint32_t v : b.vertices)
            if (++influences[v] > max_influences)
                fail(where + ": vertex " + std::to_string(v) + " is weighted more than " + std::to_string(max_influences) + " times");
    // Gives every split vertex the weights of its file vertex. If vertex 2 was split into 4, a
    // bone with {2} and {0.5} becomes {2, 4} and {0.5, 0.5}.
    for (auto& b : out.bones) {
        std::vector<std::uint32_t> vertices;
        std::vector<float> weights;
        for (std::size_t k = 0; k < b.vertices.size(); ++k) {
            const std::uint32_t v = b.vertices[k];
            vertices.push_back(v);
            weights.push_back(b.weights[k]);
            for (std::uint32_t s : splits[v]) {
                vertices.push_back(s);
                weights.push_back(b.weights[k]);
            }
        }
        b.vertices = std::move(vertices);
        b.weights = std::move(weights);
    }
    if (!seen_materials) {
        // The loader's material for a mesh without a list: white.
        material_t white;
        // Without a list every triangle got attribute 0, which is the index of this material.
        white.diffuse = {1, 1, 1, 1};
        out.materials.push_back(white);
    }
}

mesh_data_t decode_child_mesh(const xfile::object_t& o) {
    mesh_data_t m;
    decode(o, m);
    return m;
}

// The reader already limits nesting, so the recursion is bounded.
frame_t decode_frame(const xfile::object_t& o) {
    frame_t f;
    f.name = o.name();
    bool transform = false;
    for (std::size_t i = 0; i < o.child_count(); ++i) {
        const xfile::object_t& c = o.child(i);
        if (c.type() == xfile::tid::frame()) {
            // A reference to a frame may name the frame itself or an
            // ancestor; the tree holds only the frames written inside it.
            if (!o.child_is_reference(i)) f.children.push_back(decode_frame(c));
        } else if (c.type() == xfile::tid::frame_transform_matrix()) {
            // The first matrix counts. A further one is passed over without an error and is not
            // kept as user data either.
            if (transform) continue;
            transform = true;
            reader_t r(c, "the transform of frame \"" + o.name() + "\"");
            f.transform = r.matrix();
        } else if (c.type() == xfile::tid::mesh()) {
            // A mesh given by reference is decoded like one written in place, so one that two
            // frames name is decoded once for each.
            f.meshes.push_back(decode_child_mesh(c));
        } else {
            f.user_data.push_back(user_data_of(c));
        }
    }
    return f;
}

}  // namespace

result_t decode_mesh(const xfile::object_t& mesh, mesh_data_t& out, std::string& error) {
    // A wrong type is the caller's mistake and not bad data: it throws past the result code and
    // leaves `out` and `error` as they were.
    if (mesh.type() != xfile::tid::mesh()) throw std::invalid_argument("decode_mesh: the object \"" + mesh.name() + "\" is no mesh");
    out = {};
    try {
        decode(mesh, out);
    } catch (const bad_data_t& e) {
        // Drops the half-filled mesh, so that a failed call leaves an empty one.
        out = {};
        error = e.what();
        return invalid_data;
    }
    return hr::s_ok;
}

result_t decode_scene(const xfile::document_t& doc, scene_t& out, std::string& error) {
    out = {};
    try {
        for (std::size_t i = 0; i < doc.count(); ++i) {
            const xfile::object_t& o = doc.object(i);
            const xfile::guid_t& t = o.type();
            if (t == xfile::tid::frame()) {
                out.frames.push_back(decode_frame(o));
            } else if (t == xfile::tid::mesh()) {
                // A mesh outside any frame gets a frame of its own, with default name and
                // transform, so that every mesh of the scene is found through the frames.
                frame_t holder;
                holder.meshes.push_back(decode_child_mesh(o));
                out.frames.push_back(std::move(holder));
            } else if (t == xfile::tid::anim_ticks_per_second()) {
                reader_t r(o, "AnimTicksPerSecond");
                out.ticks_per_second = r.u32();
            } else if (t == xfile::tid::animation_set() || t == xfile::tid::animation() || t == xfile::tid::material() || t == xfile::tid::header()) {
                // Animations are read with the controller; materials where a
                // mesh names them; the header by the reader.
            } else {
                out.user_data.push_back(user_data_of(o));
            }
        }
    } catch (const bad_data_t& e) {
        // One bad object discards the whole scene, including the frames decoded before it.
        out = {};
        error = e.what();
        return invalid_data;
    }
    return hr::s_ok;
}

// Entry f * 3 + k is the triangle across the edge from corner k of triangle f to the next corner,
// or no_neighbour. For triangles (0, 1, 2) and (2, 1, 3) with each vertex its own representative,
// the shared edge 1-2 sets entry 1 to 1 and entry 3 to 0; the other four stay no_neighbour.
std::vector<std::uint32_t> mesh_data_t::adjacency() const {
    const std::size_t faces = triangle_count();
    std::vector<std::uint32_t> out(faces * 3, no_neighbour);
    // Every edge by its two point representatives, lower first, sorted so
    // that the triangles sharing an edge stand together.
    struct edge_t {
        std::uint32_t low, high, face, corner;
    };
    std::vector<edge_t> edges;
    edges.reserve(faces * 3);
    for (std::uint32_t f = 0; f < faces; ++f)
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t a = point_reps[indices[f * 3 + k]], b = point_reps[indices[f * 3 + (k + 1) % 3]];
            // An edge whose ends are the same point is left out, and its entry stays no_neighbour.
            if (a != b) edges.push_back({std::min(a, b), std::max(a, b), f, k});
        }
    // The face comes last in the key, so the first other triangle found in a run is the one with
    // the lowest number and the result does not depend on how the sort treats ties.
    std::sort(edges.begin(), edges.end(), [](const edge_t& x, const edge_t& y) { return std::tie(x.low, x.high, x.face) < std::tie(y.low, y.high, y.face); });
    for (std::size_t run = 0; run < edges.size();) {
        std::size_t end = run + 1;
        while (end < edges.size() && edges[end].low == edges[run].low && edges[end].high == edges[run].high) ++end;
        // Each takes the first other triangle of its edge; one triangle has
        // an edge at most three times, so the search is short.
        for (std::size_t e = run; e < end; ++e)
            for (std::size_t o = run; o < end; ++o)
                if (edges[o].face != edges[e].face) {
                    // The relation need not be mutual where more than two triangles meet: if 2, 5
                    // and 9 share an edge, 2 takes 5, while 5 and 9 both take 2.
                    out[std::size_t{edges[e].face} * 3 + edges[e].corner] = edges[o].face;
                    break;
                }
        run = end;
    }
    return out;
}

}  // namespace platform::xmesh
