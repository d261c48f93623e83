/*
 * Binds field material extensions to mesh records while a model is built, and supplies the vertex
 * data that the field effect reads. FieldMaterialHook picks the entry, trims its mask to what the
 * device can do, chooses the record's routines, loads extra textures and rebuilds the mesh with
 * added elements. The helpers around it compute normals and tangent frames, fill vertex colours
 * and treat the source and drawn meshes of skinned containers. What the field holds is gathered in
 * the FieldLoadContext. The order of steps matters, since later ones read the mask and mesh as the
 * earlier ones left them.
 */
#include "graphics/field_material.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/d3d_application.h"
#include "app/settings.h"
#include "files/debug_print.h"
#include "graphics/d3d_texture.h"
#include "graphics/geometry_helpers.h"
#include "graphics/mesh_files.h"
#include "graphics/xfile_extend.h"
#include "olib/log_stream.h"
#include "olib/service.h"
#include "platform/codepage.h"
#include "platform/path.h"
#include "platform/skin.h"
#include "platform/text.h"

namespace graphics {

namespace gpu = platform::gpu;
namespace mesh = platform::mesh;
namespace math = platform::math;
namespace flag = xfile_flag;

// Null for a null record, for one without an extension and for one whose extension is of another
// type, so callers must test the result.
SFieldMaterialExtend* FieldExtension(MeshDrawRecord* record) {
    auto* extension = record ? dynamic_cast<FieldRecordExtension*>(record->extension.get()) : nullptr;
    return extension ? &extension->field : nullptr;
}

// --- names ---

namespace {

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

std::size_t file_name_start(std::u16string_view path) {
    const std::size_t at = path.find_last_of(u"\\/");
    return at == std::u16string_view::npos ? 0 : at + 1;
}

}  // namespace

// The check runs on the joined path, not on the name alone. A path with a leading separator goes
// through resolve_absolute, any other must pass is_contained. A refusal is logged and gives
// nullopt, which load_texture turns into a null texture.
std::optional<std::u16string> JoinTextureName(std::u16string_view beside, std::u16string_view name) {
    std::u16string joined = CombineFolderAndName(beside, name);
    const bool absolute = !joined.empty() && is_separator(joined.front());
    const bool refused = absolute ? platform::path::resolve_absolute(joined).status == platform::path::status_t::refused
                                  : !platform::path::is_contained(joined);
    if (refused) {
        DebugPrintW(u"%s: %s", u"FieldMaterialHook", (u"refused texture name \"" + joined + u"\"").c_str());
        return std::nullopt;
    }
    return joined;
}

// Adds the frame number to the digits at the end of the file's base name and pads to their width:
// "wave08.png" with frame 3 becomes "wave11.png", and "wave99.png" with frame 1 grows to
// "wave100.png". A name without trailing digits comes back unchanged. The folder is dropped, as
// the hook joins the result to the texture's folder again.
std::u16string AnimationFrameName(std::u16string_view texture_file, std::uint32_t frame) {
    const std::u16string_view name = texture_file.substr(file_name_start(texture_file));
    const std::size_t dot = name.find_last_of(u'.');
    const std::u16string_view base = dot == std::u16string_view::npos ? name : name.substr(0, dot);
    const std::u16string_view extension = dot == std::u16string_view::npos ? u"" : name.substr(dot);
    std::size_t digits = 0;
    while (digits < base.size() && base[base.size() - 1 - digits] >= u'0' && base[base.size() - 1 - digits] <= u'9')
        ++digits;
    if (digits == 0) return std::u16string(name);
    // The value is read in 64 bits, so a long run of digits cannot wrap.
    std::uint64_t value = 0;
    for (std::size_t i = base.size() - digits; i < base.size(); ++i)
        value = value * 10 + std::uint64_t(base[i] - u'0');
    std::string number = std::to_string(value + frame);
    if (number.size() < digits) number.insert(0, digits - number.size(), '0');
    std::u16string out(base.substr(0, base.size() - digits));
    for (char ch : number) out.push_back(char16_t(ch));
    out += extension;
    return out;
}

// --- vertex work ---

namespace {

struct element_t {
    std::int32_t offset = -1;
    std::uint8_t type = gpu::decltype_::unused;
};

// The type comes back with the offset so that callers can refuse an element of the wrong size. A
// declaration that cannot be read looks the same as a missing element, with offset -1.
element_t find_element(const mesh::mesh_t& m, std::uint8_t usage, std::uint8_t index) {
    gpu::vertex_element_t declaration[gpu::max_decl_length];
    if (gpu::failed(m.declaration(declaration))) return {};
    for (std::size_t i = 0; i < gpu::max_decl_length && !gpu::is_decl_end(declaration[i]); ++i)
        if (declaration[i].usage == usage && declaration[i].usage_index == index)
            return {declaration[i].offset, declaration[i].type};
    return {};
}

std::size_t declaration_length(const gpu::vertex_element_t* declaration) {
    std::size_t n = 0;
    while (n < gpu::max_decl_length && !gpu::is_decl_end(declaration[n])) ++n;
    return n;
}

// The vertex buffer, locked for the life of the value.
class locked_vertices_t {
public:
    // `result` has to be tested before any access, since a failed lock leaves no usable data. The
    // mesh is held by reference and must outlive this value.
    locked_vertices_t(mesh::mesh_t& m, std::uint32_t flags) : mesh_(m) {
        result = m.lock_vertex_buffer(flags, data_);
    }
    ~locked_vertices_t() {
        if (!gpu::failed(result)) (void)mesh_.unlock_vertex_buffer();
    }
    locked_vertices_t(const locked_vertices_t&) = delete;
    locked_vertices_t& operator=(const locked_vertices_t&) = delete;

    // No range check is made here, so vertex numbers must be below the mesh's count. With 32-byte
    // vertices, vertex 3 and offset 12 give byte 108.
    std::uint8_t* at(std::uint32_t v, std::int32_t offset) const {
        return static_cast<std::uint8_t*>(data_) + std::size_t(v) * mesh_.vertex_size() + std::size_t(offset);
    }
    math::vector3_t read3(std::uint32_t v, std::int32_t offset) const {
        math::vector3_t out;
        std::memcpy(&out.x, at(v, offset), 4);
        std::memcpy(&out.y, at(v, offset) + 4, 4);
        std::memcpy(&out.z, at(v, offset) + 8, 4);
        return out;
    }
    void write3(std::uint32_t v, std::int32_t offset, const math::vector3_t& value) const {
        std::memcpy(at(v, offset), &value.x, 4);
        std::memcpy(at(v, offset) + 4, &value.y, 4);
        std::memcpy(at(v, offset) + 8, &value.z, 4);
    }
    std::uint32_t read32(std::uint32_t v, std::int32_t offset) const {
        std::uint32_t out;
        std::memcpy(&out, at(v, offset), 4);
        return out;
    }
    void write32(std::uint32_t v, std::int32_t offset, std::uint32_t value) const {
        std::memcpy(at(v, offset), &value, 4);
    }

    gpu::result_t result = gpu::e_fail;

private:
    mesh::mesh_t& mesh_;
    void* data_ = nullptr;
};

// The three vertex indices of every face.
gpu::result_t face_indices(mesh::mesh_t& m, std::vector<std::uint32_t>& out) {
    void* data = nullptr;
    const gpu::result_t hr = m.lock_index_buffer(gpu::lock::readonly, data);
    if (gpu::failed(hr)) return hr;
    const std::size_t n = std::size_t(m.face_count()) * 3;
    out.resize(n);
    // Indices of 32 bits are copied as they are and those of 16 bits are widened, so callers see
    // one format. The values are not checked against the vertex count here.
    if (m.options() & mesh::mesh_option::bits32) {
        std::memcpy(out.data(), data, n * 4);
    } else {
        const auto* indices = static_cast<const std::uint16_t*>(data);
        for (std::size_t i = 0; i < n; ++i) out[i] = indices[i];
    }
    (void)m.unlock_index_buffer();
    return gpu::ok;
}

bool is_float3(const element_t& e) { return e.offset >= 0 && e.type == gpu::decltype_::float3; }

}  // namespace

// Sums the face normals at their corners and normalises the sums. The cross product keeps its
// length, so a face counts by its area: corners (0,0,0), (2,0,0) and (0,1,0) give (0,0,2), twice
// the area of 1. Positions are read at offset 0. An index past the vertex count fails the call
// before anything is written, and a vertex without faces gets a zero normal.
hresult_t ComputeVertexNormals(mesh::mesh_t& m) {
    const element_t normal = find_element(m, gpu::declusage::normal, 0);
    if (!is_float3(normal)) return gpu::e_fail;
    std::vector<std::uint32_t> faces;
    hresult_t hr = face_indices(m, faces);
    if (gpu::failed(hr)) return hr;
    const locked_vertices_t vertices(m, 0);
    if (gpu::failed(vertices.result)) return vertices.result;
    const std::uint32_t count = m.vertex_count();
    std::vector<math::vector3_t> sums(count, math::vector3_t{0, 0, 0});
    for (std::size_t f = 0; f + 2 < faces.size(); f += 3) {
        const std::uint32_t a = faces[f], b = faces[f + 1], c = faces[f + 2];
        if (a >= count || b >= count || c >= count) return gpu::e_fail;
        const math::vector3_t p0 = vertices.read3(a, 0), p1 = vertices.read3(b, 0), p2 = vertices.read3(c, 0);
        const math::vector3_t n = math::cross(p1 - p0, p2 - p0);
        for (std::uint32_t v : {a, b, c}) sums[v] = sums[v] + n;
    }
    for (std::uint32_t v = 0; v < count; ++v)
        vertices.write3(v, normal.offset, math::length(sums[v]) > 0 ? math::normalize(sums[v]) : sums[v]);
    return gpu::ok;
}

// Solves e1 = du1*T + dv1*B and e2 = du2*T + dv2*B for each face, then sums T and B at its
// corners. Edges (2,0,0) and (0,2,0) with coordinate steps (1,0) and (0,1) give det 1, T (2,0,0)
// and B (0,2,0). The normals must already be in place, since the last loop squares both directions
// against them.
hresult_t ComputeVertexTangents(mesh::mesh_t& m) {
    const element_t normal = find_element(m, gpu::declusage::normal, 0);
    const element_t tangent = find_element(m, gpu::declusage::tangent, 0);
    const element_t binormal = find_element(m, gpu::declusage::binormal, 0);
    const element_t uv = find_element(m, gpu::declusage::texcoord, 0);
    if (!is_float3(normal) || !is_float3(tangent) || !is_float3(binormal) || uv.offset < 0 ||
        uv.type != gpu::decltype_::float2)
        return gpu::e_fail;
    std::vector<std::uint32_t> faces;
    hresult_t hr = face_indices(m, faces);
    if (gpu::failed(hr)) return hr;
    const locked_vertices_t vertices(m, 0);
    if (gpu::failed(vertices.result)) return vertices.result;
    const std::uint32_t count = m.vertex_count();
    auto read_uv = [&](std::uint32_t v) {
        float t[2];
        std::memcpy(t, vertices.at(v, uv.offset), 8);
        return std::pair<float, float>{t[0], t[1]};
    };
    std::vector<math::vector3_t> tangents(count, math::vector3_t{0, 0, 0}), binormals(count, math::vector3_t{0, 0, 0});
    for (std::size_t f = 0; f + 2 < faces.size(); f += 3) {
        const std::uint32_t a = faces[f], b = faces[f + 1], c = faces[f + 2];
        if (a >= count || b >= count || c >= count) return gpu::e_fail;
        const math::vector3_t e1 = vertices.read3(b, 0) - vertices.read3(a, 0);
        const math::vector3_t e2 = vertices.read3(c, 0) - vertices.read3(a, 0);
        const auto [u0, v0] = read_uv(a);
        const auto [u1, v1] = read_uv(b);
        const auto [u2, v2] = read_uv(c);
        const float du1 = u1 - u0, dv1 = v1 - v0, du2 = u2 - u0, dv2 = v2 - v0;
        const float det = du1 * dv2 - du2 * dv1;
        // A face whose coordinates do not span the plane gives no direction.
        if (det == 0) continue;
        const float r = 1.0f / det;
        const math::vector3_t t = (dv2 * e1 - dv1 * e2) * r;
        const math::vector3_t s = (du1 * e2 - du2 * e1) * r;
        for (std::uint32_t v : {a, b, c}) {
            tangents[v] = tangents[v] + t;
            binormals[v] = binormals[v] + s;
        }
    }
    // Takes away the part of d that lies along n, which has to be of unit length for this, then
    // normalises the rest: n (0,1,0) and d (3,4,0) leave (3,0,0) and give (1,0,0). A direction
    // parallel to n gives zero.
    auto orthonormal = [](const math::vector3_t& n, const math::vector3_t& d) {
        const math::vector3_t along = d - n * math::dot(n, d);
        return math::length(along) > 0 ? math::normalize(along) : along;
    };
    for (std::uint32_t v = 0; v < count; ++v) {
        const math::vector3_t n = vertices.read3(v, normal.offset);
        vertices.write3(v, tangent.offset, orthonormal(n, tangents[v]));
        vertices.write3(v, binormal.offset, orthonormal(n, binormals[v]));
    }
    return gpu::ok;
}

// Rewrites the frame in place: the tangent becomes the negated cross product of normal and old
// tangent, the binormal the old tangent turned about the normal. Normal (1,0,0) with tangent
// (0,1,0) gives tangent (0,0,-1) and, at angle 0, binormal (0,1,0). Element types are not checked
// here; the rebuild calls this after ComputeVertexTangents has accepted them. A second run would
// start from the changed tangent and not give the same frame.
hresult_t FixTangentFrame(mesh::mesh_t& m) {
    const std::int32_t normal = FindVertexElement(m, gpu::declusage::normal, 0);
    const std::int32_t tangent = FindVertexElement(m, gpu::declusage::tangent, 0);
    const std::int32_t binormal = FindVertexElement(m, gpu::declusage::binormal, 0);
    if (normal < 0 || tangent < 0 || binormal < 0) return gpu::e_fail;
    const locked_vertices_t vertices(m, 0);
    if (gpu::failed(vertices.result)) return vertices.result;
    for (std::uint32_t v = 0; v < m.vertex_count(); ++v) {
        const math::vector3_t n = vertices.read3(v, normal), t = vertices.read3(v, tangent);
        const math::vector3_t b = -1.0f * math::cross(n, t);
        const math::vector3_t turned = math::transform_normal(t, math::rotation_axis(n, std::atan2(-n.z, n.x)));
        vertices.write3(v, tangent, b);
        vertices.write3(v, binormal, turned);
    }
    return vertices.result;
}

// --- the hook ---

namespace {

// These go into the context's feature_bits and from there into the shared feature mask, so they
// must agree with the bits of the same names in field_feature (field_map.h).
constexpr std::uint32_t context_trans = 0x8, context_poket = 0x2, context_clip = 0x4, context_water = 0x10;

bool device_has_stencil() {
    const gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return false;
    const gpu::present_parameters_t& p = device->present_parameters();
    if (!p.enable_auto_depth_stencil) return false;
    const std::uint32_t f = p.auto_depth_stencil_format;
    return f == gpu::fmt::d15s1 || f == gpu::fmt::d24s8 || f == gpu::fmt::d24x4s4;
}

std::uint32_t trimmed_mask(std::uint32_t mask) {
    if (!IsPixelShader2Usable()) mask &= ~field_mask::pixel_shader_bits;
    if (!IsVertexShader2Usable()) mask &= ~field_mask::vertex_shader_bits;
    if (!device_has_stencil()) mask &= ~field_mask::stencil_bits;
    return mask;
}

// The material's texture file, or failing that the object's file: the
// folder extra textures are looked for in.
std::u16string texture_folder_source(const CModel* model, const D3DObjMeshContainer& c, std::size_t i) {
    if (i < c.textures.size() && c.textures[i] && c.textures[i]->source_path) return *c.textures[i]->source_path;
    return model && model->object ? model->object->path : std::u16string();
}

// The caller owns the one reference of the returned texture. Null covers a refused name and a
// failed load alike, and the hook goes on without the picture.
D3DTexture* load_texture(std::u16string_view beside, std::u16string_view name, bool cube) {
    const std::optional<std::u16string> path = JoinTextureName(beside, name);
    if (!path) return nullptr;
    D3DTexture* texture = nullptr;
    const hresult_t hr = cube ? LoadCubeTexture(path->c_str(), &texture)
                              : LoadTexture(path->c_str(), &texture, 0, 0, gpu::fmt::unknown, gpu::pool::managed);
    if (gpu::failed(hr)) {
        if (texture) texture->Release();
        return nullptr;
    }
    return texture;
}

// Takes over the reference of the new texture without adding one. A null texture is stored too, so
// after a failed load the slot does not point to the one just released.
void replace_texture(D3DTexture*& slot, D3DTexture* texture) {
    if (slot) slot->Release();
    slot = texture;
}

// The mesh that holds the container's vertex data: the source of a skinned
// one (the drawn copy is rewritten from it by every skinning).
std::shared_ptr<mesh::mesh_t>& data_mesh(D3DObjMeshContainer& c) {
    return c.skin_info && c.source_mesh ? c.source_mesh : c.mesh;
}

void fill_colour(mesh::mesh_t& m, std::uint8_t index, std::uint32_t colour) {
    const std::int32_t offset = FindVertexElement(m, gpu::declusage::color, index);
    if (offset < 0) return;
    const locked_vertices_t vertices(m, 0);
    if (gpu::failed(vertices.result)) return;
    for (std::uint32_t v = 0; v < m.vertex_count(); ++v) vertices.write32(v, offset, colour);
}

// The sway weights: COLOR 0 of the sway object's container of that name
// into COLOR 1 of the clone.
void copy_sway_colours(D3DObject* sway, const D3DObjMeshContainer& c, mesh::mesh_t& clone) {
    // Vertices are matched by number up to the smaller of the two counts, so the sway mesh must
    // list its vertices in the same order as the clone. A missing mesh is logged, and one without
    // the colours is passed over; in both cases COLOR 1 stays as the clone left it.
    D3DObjMeshContainer* found = sway && sway->root_frame ? FindMeshContainerByName(sway->root_frame, c.name.c_str())
                                                          : nullptr;
    mesh::mesh_t* source = nullptr;
    if (found) source = (found->skin_info && found->source_mesh ? found->source_mesh : found->mesh).get();
    if (!source) {
        DebugPrintW(u"揺れデータのメッシュ名が存在しません。(%S)", c.name.c_str());
        return;
    }
    const std::int32_t from = FindVertexElement(*source, gpu::declusage::color, 0);
    const std::int32_t to = FindVertexElement(clone, gpu::declusage::color, 1);
    if (from < 0 || to < 0) return;
    const locked_vertices_t target(clone, 0);
    if (gpu::failed(target.result)) return;
    const locked_vertices_t weights(*source, gpu::lock::readonly);
    if (gpu::failed(weights.result)) return;
    const std::uint32_t n = std::min(source->vertex_count(), clone.vertex_count());
    for (std::uint32_t v = 0; v < n; ++v) target.write32(v, to, weights.read32(v, from));
}

// Puts the rebuilt mesh in the container. A skinned container's skin takes
// the new layout first (so a refusal leaves everything as it was); its drawn
// copy is cloned from the filled rebuild, so it holds the new data before
// the next skinning.
void replace_mesh(D3DObjMeshContainer& c, std::shared_ptr<mesh::mesh_t> rebuilt,
                  const gpu::vertex_element_t* declaration, std::uint32_t fvf) {
    if (!(c.skin_info && c.source_mesh)) {
        c.mesh = std::move(rebuilt);
        return;
    }
    // Queued skinning may still use the meshes and the skin that change below, so it has to end
    // first.
    FlushPendingSkinUpdates();
    const hresult_t hr = declaration ? c.skin_info->set_declaration(declaration) : c.skin_info->set_fvf(fvf);
    if (gpu::failed(hr)) return;
    c.source_mesh = rebuilt;
    std::shared_ptr<mesh::mesh_t> drawn;
    const std::uint32_t options = c.mesh ? c.mesh->options() : rebuilt->options();
    const hresult_t cloned = declaration ? rebuilt->clone_mesh(options, declaration, rebuilt->device(), drawn)
                                         : rebuilt->clone_mesh_fvf(options, fvf, rebuilt->device(), drawn);
    if (!gpu::failed(cloned)) c.mesh = std::move(drawn);
}

// Adds COLOR 0 plus the elements that the mask asks for, then fills in those the source did not
// have. A declaration that cannot be read or a clone that fails leaves the container with its old
// mesh.
void rebuild_by_declaration(D3DObjMeshContainer& c, std::uint32_t mask, D3DObject* sway) {
    mesh::mesh_t& source = *data_mesh(c);
    gpu::vertex_element_t declaration[gpu::max_decl_length];
    if (gpu::failed(source.declaration(declaration))) return;
    const std::size_t before = declaration_length(declaration);
    using gpu::declusage::binormal, gpu::declusage::color, gpu::declusage::normal, gpu::declusage::tangent,
        gpu::declusage::texcoord;
    auto append = [&](std::uint8_t type, std::uint8_t usage, std::uint8_t index) {
        AppendVertexElement(declaration, {0, 0, type, gpu::declmethod::default_, usage, index});
    };
    append(gpu::decltype_::d3dcolor, color, 0);
    if (mask & flag::multi) append(gpu::decltype_::float2, texcoord, 1);
    if (mask & flag::normal_map) {
        append(gpu::decltype_::float3, normal, 0);
        append(gpu::decltype_::float3, tangent, 0);
        append(gpu::decltype_::float3, binormal, 0);
    }
    if (mask & flag::grass) append(gpu::decltype_::d3dcolor, color, 1);
    if (declaration_length(declaration) == before) return;

    // Asked of the source, because the clone has slots for the added elements and could no longer
    // tell which of them hold real data.
    const bool normal_missing = FindVertexElement(source, normal, 0) < 0;
    const bool colour0_missing = FindVertexElement(source, color, 0) < 0;
    const bool colour1_missing = FindVertexElement(source, color, 1) < 0;
    std::shared_ptr<mesh::mesh_t> clone;
    if (gpu::failed(source.clone_mesh(source.options(), declaration, source.device(), clone))) return;
    // Tangents are built from the normals, so missing normals come first; normals that the mesh
    // brought along are kept. A failure is logged and the mesh is still put in place.
    if (mask & flag::normal_map) {
        if (normal_missing && gpu::failed(ComputeVertexNormals(*clone)))
            LogWriteLineW(u"D3DXComputeNormals: error.");
        if (gpu::failed(ComputeVertexTangents(*clone)))
            LogWriteLineW(u"D3DXComputeTangent: error.");
        else
            (void)FixTangentFrame(*clone);
    }
    if (colour0_missing) fill_colour(*clone, 0, 0xFFFFFFFFu);
    if (colour1_missing && (mask & flag::grass)) copy_sway_colours(sway, c, *clone);
    // This comes last, since it can free the mesh that `source` refers to.
    replace_mesh(c, std::move(clone), declaration, 0);
}

// The counterpart of rebuild_by_declaration for devices without pixel shader 2, by vertex format;
// it adds no tangent frame and no sway colours. Position, normal and one texture set, 0x112 in
// Direct3D's format bits, become 0x152 with the diffuse colour.
void rebuild_by_format(D3DObjMeshContainer& c, std::uint32_t mask) {
    mesh::mesh_t& source = *data_mesh(c);
    const std::uint32_t old_fvf = source.fvf();
    // The bits are or-ed in as the format always had them.
    const std::uint32_t fvf = old_fvf | gpu::fvf::diffuse | ((mask & flag::multi) ? gpu::fvf::tex1 : 0);
    if (fvf == old_fvf) return;
    std::shared_ptr<mesh::mesh_t> clone;
    if (gpu::failed(source.clone_mesh_fvf(source.options(), fvf, source.device(), clone))) return;
    if (!(old_fvf & gpu::fvf::diffuse)) fill_colour(*clone, 0, 0xFFFFFFFFu);
    replace_mesh(c, std::move(clone), nullptr, fvf);
}

// Raw COLOR 0 of every vertex, kept for the bump drawing.
void keep_bump_colours(D3DObjMeshContainer& c, SFieldMaterialExtend& extension) {
    // The first successful call fills the array and later ones leave it. It covers the whole data
    // mesh, so it is indexed by vertex number and not by place in the record's list.
    if (extension.owned || !c.mesh) return;
    mesh::mesh_t& m = *data_mesh(c);
    const std::int32_t offset = FindVertexElement(m, gpu::declusage::color, 0);
    if (offset < 0) return;
    const locked_vertices_t vertices(m, gpu::lock::readonly);
    if (gpu::failed(vertices.result)) return;
    extension.owned = std::make_unique<std::uint32_t[]>(m.vertex_count());
    for (std::uint32_t v = 0; v < m.vertex_count(); ++v) extension.owned[v] = vertices.read32(v, offset);
}

// Scales the first texture coordinates into the second set for this record's vertices: (0.5, 0.25)
// with layer values 4 and 8 gives (2, 2). The first set is read and never changed, so a repeat
// gives the same result.
void write_multi_coordinates(mesh::mesh_t& m, const MeshDrawRecord& record, const MaterialExtendRecord& values) {
    const element_t first = find_element(m, gpu::declusage::texcoord, 0);
    const element_t second = find_element(m, gpu::declusage::texcoord, 1);
    if (first.offset < 0 || second.offset < 0 || record.vertex_list.size() < 2) return;
    const locked_vertices_t vertices(m, 0);
    if (gpu::failed(vertices.result)) return;
    for (std::uint16_t v : record.vertex_list) {
        if (v >= m.vertex_count()) continue;
        float uv[2];
        std::memcpy(uv, vertices.at(v, first.offset), 8);
        const float out[2] = {uv[0] * values.multi_layer_values[0], uv[1] * values.multi_layer_values[1]};
        std::memcpy(vertices.at(v, second.offset), out, 8);
    }
}

void report_water(D3DObjMeshContainer& c, const MeshDrawRecord& record, FieldLoadContext& context) {
    // A record counts as a surface when its material has a range in the attribute table.
    // update_water_plane later divides the x and z sums by the count, so centres and count must
    // grow together.
    const bool has_range = std::any_of(c.attribute_table.begin(), c.attribute_table.end(),
                                       [&](const mesh::attribute_range_t& r) {
                                           return r.attrib_id == std::uint32_t(record.material);
                                       });
    if (has_range) {
        context.water_sum_a = context.water_sum_a + record.centre;
        context.water_sum_b = context.water_sum_b + record.centre;
        vector3_t lo, hi;
        if (!gpu::failed(VertexListBoundingBox(&c, record.vertex_list, &lo, &hi))) {
            context.water_sum_a.y = std::max(context.water_sum_a.y, hi.y);
            context.water_sum_b.y = std::min(context.water_sum_b.y, lo.y);
        }
        ++context.water_surface_count;
    }
    if (!c.mesh) return;
    const locked_vertices_t vertices(*c.mesh, gpu::lock::readonly);
    if (gpu::failed(vertices.result)) return;
    // Starts from the context's point, at first the origin, and carries on across records: heights
    // -2, 3 and 1 leave the vertex at 3, while a field with no vertex above 0 leaves the origin.
    for (std::uint16_t v : record.vertex_list) {
        if (v >= c.mesh->vertex_count()) continue;
        const vector3_t p = vertices.read3(v, 0);
        if (p.y > context.highest_water.y) context.highest_water = p;
    }
}

void keep_trans_bounds(D3DObjMeshContainer& c, MeshDrawRecord& record, SFieldMaterialExtend& extension) {
    vector3_t lo, hi;
    if (gpu::failed(VertexListBoundingBox(&c, record.vertex_list, &lo, &hi))) {
        record.mask &= ~flag::trans;
        record.draw_callback = DrawFieldMaterial;
        return;
    }
    // The low corner and then the high one go into the words as raw float bytes, so a reader must
    // copy them back as six floats in this order.
    const float box[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    std::memcpy(extension.record.unused_words, box, sizeof box);
}

// Gives the file name without its folder, in the thread's ANSI code page, for the search by
// texture name. A failed conversion gives an empty name and not a partial one.
std::string narrow_file_name(const std::u16string& path) {
    std::string out;
    if (!platform::codepage::from_utf16(platform::codepage::thread_ansi(),
                                        std::u16string_view(path).substr(file_name_start(path)), out)
             .ok)
        out.clear();
    return out;
}

}  // namespace

hresult_t FieldMaterialHook(CModel* model, D3DObjFrame*, D3DObjMeshContainer* container, MeshDrawRecord* record,
                            std::uintptr_t context_value) {
    // A record that already has a draw routine or an extension is left alone, so running the hook
    // again on it does not load its textures or rebuild its mesh a second time.
    if (!container || !record || record->draw_callback || record->extension || container->materials.empty())
        return gpu::ok;
    D3DObjMeshContainer& c = *container;
    FieldLoadContext* context = reinterpret_cast<FieldLoadContext*>(context_value);
    const std::size_t i = std::size_t(record->material);
    if (i >= c.materials.size()) return gpu::ok;

    // 1. The entry: by material name, else by texture file name.
    const XFileExtendEntry* entry = nullptr;
    // The material name wins over the texture's file name, so one material can be set apart from
    // others that share its texture.
    if (context && context->extension) {
        if (i < c.material_names.size() && c.material_names[i])
            entry = context->extension->FindEntry(XFileExtendEntry::kind_material, c.material_names[i]->c_str());
        if (!entry && i < c.textures.size() && c.textures[i] && c.textures[i]->source_path)
            entry = context->extension->FindEntry(XFileExtendEntry::kind_texture,
                                                  narrow_file_name(*c.textures[i]->source_path).c_str());
    }
    const XFileExtendEntry defaults;
    if (!entry) entry = &defaults;
    auto owned = std::make_unique<FieldRecordExtension>();
    SFieldMaterialExtend& extension = owned->field;
    // The record owns the extension from here on; the reference taken above stays good because the
    // move changes the owner and not the object.
    record->extension = std::move(owned);
    record->pass = entry->blend;
    record->layer = entry->layer;
    record->mask = trimmed_mask(entry->flags);
    extension.record.Assign(entry->record);

    // 2. The routines and what the field holds.
    std::uint32_t bits = 0;
    // A copy taken after trimming. Later steps clear bits in record->mask, so step 4 asks the
    // record and not this copy.
    const std::uint32_t mask = record->mask;
    // The first match decides: with both trans and water set, the surface gets the trans routines
    // and the water bit is not reported.
    if (mask & flag::trans) {
        bits |= context_trans;
        record->update_callback = FadeTransSurface;
        record->draw_callback = DrawTransSurface;
        extension.record.unused_float1 = c.materials[i].material.diffuse.a;
    } else if (mask & flag::poket) {
        bits |= context_poket;
        record->pass = 1;
        record->draw_callback = DrawFieldMaterial;
    } else if (mask & flag::clip) {
        bits |= context_clip;
        record->pass = 1;
        record->draw_callback = DrawPlainSubset;
    } else if (mask & flag::water) {
        bits |= context_water;
        if ((mask & flag::water_wave) && (mask & flag::normal_map)) bits |= flag::water_wave;
        record->draw_callback = DrawFieldMaterial;
    } else {
        record->draw_callback = DrawFieldMaterial;
    }
    const std::u16string beside = texture_folder_source(model, c, i);
    if (mask & flag::reflect) bits |= flag::reflect;
    if (mask & flag::multi) {
        bits |= flag::multi;
        // Makes one slot per material, so that index i is valid; new slots are null and
        // replace_texture then has nothing to release.
        if (c.extra_textures.size() < c.materials.size()) c.extra_textures.resize(c.materials.size(), nullptr);
        replace_texture(c.extra_textures[i], load_texture(beside, extension.record.multi_layer_texture, false));
    }
    D3DObject* sway = context ? context->sway : nullptr;
    // Without a sway object there are no weights to copy, so the bit leaves the record and step 4
    // adds no COLOR 1 for it.
    if (mask & flag::grass) {
        if (sway)
            bits |= flag::grass;
        else
            record->mask &= ~flag::grass;
    }
    if (mask & flag::fur) bits |= flag::fur;
    if (mask & flag::bump) bits |= flag::bump;
    if (mask & flag::normal_map) bits |= flag::normal_map;
    if (mask & flag::cube_map) {
        bits |= flag::cube_map;
        replace_texture(extension.record.texture, load_texture(beside, extension.record.cube_map_texture, true));
    }

    // 3. Animation frames, beside the material's texture.
    std::vector<D3DTexture*>& frames = extension.record.animation_frames;
    if (!frames.empty() && i < c.textures.size() && c.textures[i] && c.textures[i]->source_path) {
        // The entry has set the number of frames and the slots are filled here. From "wave01.png",
        // slots 0, 1 and 2 get wave01, wave02 and wave03.
        const std::u16string& texture_path = *c.textures[i]->source_path;
        for (std::size_t j = 0; j < frames.size(); ++j)
            replace_texture(frames[j], load_texture(texture_path, AnimationFrameName(texture_path, std::uint32_t(j)),
                                                    false));
    }
    // Taken after the routines were chosen, so it holds the pass 1 that poket and clip surfaces
    // force over the entry's blend.
    extension.count = record->pass;

    // 4. The vertex data the field effect reads.
    if (c.mesh && data_mesh(c)) {
        if (IsPixelShader2Usable())
            rebuild_by_declaration(c, record->mask, sway);
        else
            rebuild_by_format(c, record->mask);
    }
    // Has to follow the rebuild, which adds COLOR 0 where the mesh had none.
    if (record->mask & flag::bump) keep_bump_colours(c, extension);
    if ((record->mask & flag::multi) && c.mesh) {
        // A skinned container has two meshes: the source gets the coordinates because the drawn
        // copy is rewritten from it, and the drawn copy gets them too so that it agrees before the
        // next skinning.
        write_multi_coordinates(*data_mesh(c), *record, extension.record);
        if (data_mesh(c) != c.mesh) write_multi_coordinates(*c.mesh, *record, extension.record);
    }
    if (context && (record->mask & (flag::water_wave | flag::reflect))) report_water(c, *record, *context);
    if (record->mask & flag::trans) keep_trans_bounds(c, *record, extension);
    // Or-ed in, so the bits of the records add up over the load; CFieldMap::Load passes them on to
    // the shared mask when the path is new.
    if (context) context->feature_bits |= bits;
    return gpu::ok;
}

}  // namespace graphics
