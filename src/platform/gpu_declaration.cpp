// Vertex declarations: the element lists meshes describe their vertices
// with, their sizes, their conversion to and from format bits, and the layout
// the fixed-function draws read from them.
#include <algorithm>

#include "platform/gpu_internal.h"

namespace platform::gpu {

// The table is indexed by the type's numeric value, so its order must follow decltype_. A type
// past its end has size 0, and in decl_vertex_size such an element then reaches no further than
// its own offset.
std::uint32_t decl_type_size(std::uint8_t type) {
    static const std::uint8_t sizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < std::size(sizes) ? sizes[type] : 0;
}

// Returns 0 for a format that layout_of does not accept, so callers can tell a bad format from the
// size alone.
std::uint32_t fvf_vertex_size(std::uint32_t fvf) {
    const auto l = detail::layout_of(fvf);
    return l.valid ? l.stride : 0;
}

// The size is the furthest end of an element in the stream, not the sum of sizes, so gaps count
// and order does not matter: a float3 at 0 and a float1 at 16 give max(12, 20) = 20. A list
// shorter than max_decl_length must carry its end marker, or the loop reads past it.
std::uint32_t decl_vertex_size(const vertex_element_t* elements, std::uint32_t stream) {
    std::uint32_t size = 0;
    if (!elements) return 0;
    for (std::size_t i = 0; i < max_decl_length && !is_decl_end(elements[i]); ++i) {
        const auto& e = elements[i];
        if (e.stream == stream) size = std::max(size, std::uint32_t(e.offset) + decl_type_size(e.type));
    }
    return size;
}

namespace {

// Relies on float1 to float4 having consecutive values, so floats must be 1 to 4: 3 gives float1 +
// 2, which is float3.
std::uint8_t float_type(int floats) { return std::uint8_t(decltype_::float1 + floats - 1); }

}  // namespace

// Writes the elements in the fixed order of a format's vertex, packed without gaps: position xyz,
// normal and diffuse land at 0, 12 and 24. The caller's array needs room for the end marker too;
// the callers here pass max_decl_length elements. On failure out may already hold a position
// element.
result_t declaration_from_fvf(std::uint32_t fvf, vertex_element_t* out) {
    if (!out) return invalid_call;
    const auto l = detail::layout_of(fvf);
    if (!l.valid) return invalid_call;
    std::size_t n = 0;
    std::uint16_t offset = 0;
    auto add = [&](std::uint8_t type, std::uint8_t usage, std::uint8_t index) {
        out[n++] = {0, offset, type, declmethod::default_, usage, index};
        offset = std::uint16_t(offset + decl_type_size(type));
    };
    if (l.pretransformed) add(decltype_::float4, declusage::positiont, 0);
    else add(float_type(l.position_floats), declusage::position, 0);
    if (l.weights > 0) {
        // With a last-beta flag the last weight slot carries the bone indices.
        const bool indices = fvf & (fvf::lastbeta_ubyte4 | fvf::lastbeta_d3dcolor);
        // The layout counts the index slot as a weight: 4 weights with a flag become a float3 of
        // weights and one 4-byte index element, and 1 weight with a flag leaves indices only.
        const int weights = l.weights - (indices ? 1 : 0);
        // Five plain weights would need a float5, which no element type offers.
        if (weights > 4) return invalid_call;
        if (weights > 0) add(float_type(weights), declusage::blendweight, 0);
        if (indices)
            add(fvf & fvf::lastbeta_d3dcolor ? decltype_::d3dcolor : decltype_::ubyte4, declusage::blendindices, 0);
    }
    if (l.normal >= 0) add(decltype_::float3, declusage::normal, 0);
    if (l.psize >= 0) add(decltype_::float1, declusage::psize, 0);
    if (l.diffuse >= 0) add(decltype_::d3dcolor, declusage::color, 0);
    if (l.specular >= 0) add(decltype_::d3dcolor, declusage::color, 1);
    for (int i = 0; i < l.tex_count; ++i) add(float_type(l.tex_size[i]), declusage::texcoord, std::uint8_t(i));
    out[n] = decl_end();
    return ok;
}

// Writes fvf only on success. The loop checks loosely, because the comparison at the end rejects
// whatever a format cannot express: a normal at offset 16 after a float3 position comes back at 12
// and fails.
result_t fvf_from_declaration(const vertex_element_t* elements, std::uint32_t& fvf) {
    if (!elements) return invalid_call;
    // Gather the bits the elements name, then require that those bits give
    // back exactly these elements (order, offsets, types).
    std::uint32_t bits = 0;
    int weights = 0, tex_count = 0;
    bool indices = false, indices_color = false;
    std::size_t n = 0;
    for (; n < max_decl_length && !is_decl_end(elements[n]); ++n) {
        const auto& e = elements[n];
        const bool floats = e.type <= decltype_::float4;
        switch (e.usage) {
        case declusage::position:
            if (e.type == decltype_::float3) bits |= fvf::xyz;
            else if (e.type == decltype_::float4) bits |= fvf::xyzw;
            else return invalid_call;
            break;
        // The type is not looked at here; the rebuilt element is a float4, so another type fails
        // the comparison.
        case declusage::positiont: bits |= fvf::xyzrhw; break;
        case declusage::blendweight:
            if (!floats) return invalid_call;
            weights = e.type - decltype_::float1 + 1;
            break;
        case declusage::blendindices:
            indices = true;
            indices_color = e.type == decltype_::d3dcolor;
            break;
        case declusage::normal: bits |= fvf::normal; break;
        case declusage::psize: bits |= fvf::psize; break;
        // An index above 1 also lands on specular, but is rebuilt with index 1 and so is refused
        // below.
        case declusage::color: bits |= e.usage_index == 0 ? fvf::diffuse : fvf::specular; break;
        case declusage::texcoord:
            if (!floats || e.usage_index >= 8) return invalid_call;
            // Counts up to the highest set, so a list with set 1 but no set 0 gets a count of 2,
            // is rebuilt with both sets and is refused.
            tex_count = std::max(tex_count, e.usage_index + 1);
            // A float2 adds no bits, since two floats are the format's default texture coordinate
            // size.
            if (e.type == decltype_::float1) bits |= fvf::texcoordsize1(e.usage_index);
            if (e.type == decltype_::float3) bits |= fvf::texcoordsize3(e.usage_index);
            if (e.type == decltype_::float4) bits |= fvf::texcoordsize4(e.usage_index);
            break;
        default: return invalid_call;
        }
    }
    if (n == max_decl_length) return invalid_call;
    const int betas = weights + (indices ? 1 : 0);
    if (betas > 0) {
        // The blend formats replace the position bits, so they can only start from a plain xyz
        // position. Five betas are four weights and the indices.
        if ((bits & fvf::position_mask) != fvf::xyz || betas > 5) return invalid_call;
        // Each beta steps the position code by 2: two weights with indices make 3 betas, and 4 + 6
        // = 0xa.
        bits = (bits & ~fvf::position_mask) | std::uint32_t(fvf::xyzrhw + 2 * betas);  // xyzb1 is 0x6
        if (indices) bits |= indices_color ? fvf::lastbeta_d3dcolor : fvf::lastbeta_ubyte4;
    }
    bits |= std::uint32_t(tex_count) << fvf::texcount_shift;
    vertex_element_t back[max_decl_length];
    if (declaration_from_fvf(bits, back) != ok) return invalid_call;
    // Runs through index n so that the end markers are compared too; otherwise a longer rebuilt
    // list would pass.
    for (std::size_t i = 0; i <= n; ++i) {
        const auto& a = elements[i];
        const auto& b = back[i];
        if (is_decl_end(a) != is_decl_end(b)) return invalid_call;
        if (is_decl_end(a)) break;
        if (a.stream != b.stream || a.offset != b.offset || a.type != b.type || a.usage != b.usage ||
            a.usage_index != b.usage_index || a.method != b.method)
            return invalid_call;
    }
    fvf = bits;
    return ok;
}

namespace detail {

// Reads only stream 0. An element in another stream, a position of an unsupported type or a
// missing position gives back a default layout, without valid set. Other elements of an unexpected
// type or index are passed over, and their fields keep their defaults.
vertex_layout_t layout_of(const std::vector<vertex_element_t>& elements) {
    vertex_layout_t l;
    bool position = false;
    // Marks a set as not seen, since 0 is a real offset; the last loop tells skipped sets from
    // used ones by it.
    for (int i = 0; i < 8; ++i) l.tex_offset[i] = -1;
    for (const auto& e : elements) {
        if (is_decl_end(e)) break;
        if (e.stream != 0) return vertex_layout_t{};
        const int at = e.offset;
        switch (e.usage) {
        case declusage::position:
        case declusage::positiont:
            if (e.usage_index != 0) break;
            if (e.type == decltype_::float4) l.position_floats = 4;
            else if (e.type == decltype_::float3 && e.usage == declusage::position) l.position_floats = 3;
            else return vertex_layout_t{};
            l.position = at;
            l.pretransformed = e.usage == declusage::positiont;
            position = true;
            break;
        case declusage::normal:
            if (e.usage_index == 0 && e.type == decltype_::float3) l.normal = at;
            break;
        case declusage::psize:
            if (e.usage_index == 0 && e.type == decltype_::float1) l.psize = at;
            break;
        case declusage::color:
            if (e.type != decltype_::d3dcolor) break;
            if (e.usage_index == 0) l.diffuse = at;
            if (e.usage_index == 1) l.specular = at;
            break;
        case declusage::texcoord:
            if (e.usage_index < 8 && e.type <= decltype_::float4) {
                l.tex_offset[e.usage_index] = at;
                l.tex_size[e.usage_index] = e.type - decltype_::float1 + 1;
                l.tex_count = std::max(l.tex_count, e.usage_index + 1);
            }
            break;
        case declusage::tangent:
            if (e.usage_index == 0 && e.type == decltype_::float3) l.tangent = at;
            break;
        case declusage::binormal:
            if (e.usage_index == 0 && e.type == decltype_::float3) l.binormal = at;
            break;
        default: break;  // blend data: software skinning has used it already
        }
    }
    if (!position) return vertex_layout_t{};
    if (l.pretransformed) l.normal = -1;  // transformed vertices are not lit
    // With sets 0 and 2 present tex_count is 3: set 1 keeps offset -1 and gets size 2, while sets
    // 3 to 7 get offset 0.
    for (int i = 0; i < 8; ++i) {
        if (i >= l.tex_count) l.tex_offset[i] = 0;
        else if (l.tex_offset[i] < 0) l.tex_size[i] = 2;  // a skipped set reads as zero
    }
    // Taken from the whole list, so elements passed over above, such as blend data, still count in
    // the distance between vertices.
    l.stride = decl_vertex_size(elements.data(), 0);
    l.valid = true;
    return l;
}

// Leaves out stride, tangent and binormal, so layouts that differ only in those give the same key.
// Offsets are narrowed to 16 bits and must fit.
layout_key_t key_of(const vertex_layout_t& l) {
    layout_key_t k{};
    k.pretransformed = l.pretransformed;
    k.position = std::int16_t(l.position);
    k.position_floats = std::int16_t(l.position_floats);
    k.normal = std::int16_t(l.normal);
    k.psize = std::int16_t(l.psize);
    k.diffuse = std::int16_t(l.diffuse);
    k.specular = std::int16_t(l.specular);
    k.tex_count = std::int16_t(l.tex_count);
    for (int i = 0; i < 8; ++i) {
        k.tex_offset[i] = std::int16_t(l.tex_offset[i]);
        k.tex_size[i] = std::int16_t(l.tex_size[i]);
    }
    return k;
}

// The reverse of key_of for the fields a key holds. Stride, tangent and binormal stay at their
// defaults, and valid is set unchecked, so the key must come from a valid layout.
vertex_layout_t layout_of(const layout_key_t& k) {
    vertex_layout_t l;
    l.valid = true;
    l.pretransformed = k.pretransformed != 0;
    l.position = k.position;
    l.position_floats = k.position_floats;
    l.normal = k.normal;
    l.psize = k.psize;
    l.diffuse = k.diffuse;
    l.specular = k.specular;
    l.tex_count = k.tex_count;
    for (int i = 0; i < 8; ++i) {
        l.tex_offset[i] = k.tex_offset[i];
        l.tex_size[i] = k.tex_size[i];
    }
    return l;
}

}  // namespace detail

// Clears out first, so a failure leaves it empty. A usage and index pair may occur once in the
// whole list, even across streams.
result_t device_t::create_vertex_declaration(const vertex_element_t* elements,
                                             std::shared_ptr<vertex_declaration_t>& out) {
    out.reset();
    if (!elements) return invalid_call;
    std::size_t n = 0;
    for (; n < max_decl_length && !is_decl_end(elements[n]); ++n) {
        const auto& e = elements[n];
        if (e.type >= decltype_::unused || e.usage > declusage::sample || e.method > 6) return invalid_call;
        for (std::size_t j = 0; j < n; ++j)
            if (elements[j].usage == e.usage && elements[j].usage_index == e.usage_index) return invalid_call;
    }
    if (n == max_decl_length) return invalid_call;  // no end within the longest declaration
    std::shared_ptr<vertex_declaration_t> d(new vertex_declaration_t());
    // The + 1 keeps the end marker, which decl_vertex_size needs to stop inside the vector.
    d->elements_.assign(elements, elements + n + 1);
    // A list the fixed-function layout cannot express still makes a declaration; only its layout
    // is then not valid.
    d->layout_ = std::make_shared<const detail::vertex_layout_t>(detail::layout_of(d->elements_));
    out = std::move(d);
    return ok;
}

result_t device_t::set_vertex_declaration(const std::shared_ptr<vertex_declaration_t>& declaration) {
    auto& c = *core_;
    // Compares pointers, not contents. Passing null while a format is set goes on to the flush and
    // leaves that format in place.
    if (c.state.declaration == declaration && (declaration || c.state.fvf == 0)) return ok;
    // Must come before the state changes, so that pending work is still handled under the old
    // declaration.
    c.flush();
    c.state.declaration = declaration;
    if (declaration) c.state.fvf = 0;
    c.key_dirty = true;
    return ok;
}

result_t device_t::get_vertex_declaration(std::shared_ptr<vertex_declaration_t>& out) {
    auto& c = *core_;
    if (c.get_fails(get_kind_t::vertex_declaration, 0, 0)) return invalid_call;
    // With neither a declaration nor a format set, this succeeds with a null out.
    if (c.state.declaration || c.state.fvf == 0) {
        out = c.state.declaration;
        return ok;
    }
    // A format set last answers with the declaration it stands for.
    vertex_element_t elements[max_decl_length];
    if (result_t r = declaration_from_fvf(c.state.fvf, elements); r != ok) return r;
    // Makes a new object at each call, so setting it later never matches an earlier one by
    // pointer.
    return create_vertex_declaration(elements, out);
}

}  // namespace platform::gpu
