// Meshes over the GPU layer's buffers: creation, locks, the attribute table
// and its sort, adjacency, clones between layouts and drawing a subset.
#include "platform/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace platform::mesh {

namespace {

using namespace gpu;

// Indices 0 to 65,535 fit in 16 bits, so a count of exactly 65,536 vertices still passes the test
// in make.
constexpr std::uint32_t max_16bit_vertices = 0x10000;

// Pool and usage of one of the buffers from its option bits.
void placement(std::uint32_t options, std::uint32_t systemmem, std::uint32_t managed, std::uint32_t writeonly,
               std::uint32_t dynamic, std::uint32_t software, std::uint32_t& pool_out, std::uint32_t& usage_out) {
    pool_out = options & systemmem ? pool::systemmem : options & managed ? pool::managed : pool::default_;
    usage_out = 0;
    if (options & writeonly) usage_out |= usage::writeonly;
    if (options & dynamic) usage_out |= usage::dynamic;
    if (options & software) usage_out |= usage::softwareprocessing;
    if (options & mesh_option::donotclip) usage_out |= usage::donotclip;
    if (options & mesh_option::points) usage_out |= usage::points;
}

// Relies on the float types having the lowest type numbers, with float4 the last of them.
bool is_float(std::uint8_t type) { return type <= decltype_::float4; }

// One element converted into another of the same meaning: floats widened
// (new components zero) or narrowed, other types copied only when equal.
void convert_element(std::uint8_t from_type, const std::uint8_t* from, std::uint8_t to_type, std::uint8_t* to) {
    if (is_float(from_type) && is_float(to_type)) {
        const std::uint32_t n = std::min(decl_type_size(from_type), decl_type_size(to_type));
        std::memcpy(to, from, n);
    } else if (from_type == to_type) {
        std::memcpy(to, from, decl_type_size(to_type));
    }
}

// Matches on usage and index only; the caller must look at the type itself. The pointer returned
// points into the vector and lasts only as long as its contents do.
const vertex_element_t* find_element(const std::vector<vertex_element_t>& elements, std::uint8_t usage,
                                     std::uint8_t index) {
    for (const auto& e : elements) {
        if (is_decl_end(e)) break;
        if (e.usage == usage && e.usage_index == index) return &e;
    }
    return nullptr;
}

// A buffer lock released when it goes out of scope.
template <typename Buffer>
class scoped_lock_t {
public:
    scoped_lock_t(Buffer& buffer, std::uint32_t flags) : buffer_(buffer) {
        result_ = buffer_.lock(0, 0, &data_, flags);
    }
    ~scoped_lock_t() {
        // A failed lock must not be unlocked here: the buffer may be locked by someone else, and
        // this would end their lock.
        if (result_ == ok) (void)buffer_.unlock();
    }
    // A copy would unlock the same buffer a second time.
    scoped_lock_t(const scoped_lock_t&) = delete;
    scoped_lock_t& operator=(const scoped_lock_t&) = delete;
    result_t result() const { return result_; }
    std::uint8_t* data() const { return static_cast<std::uint8_t*>(data_); }

private:
    Buffer& buffer_;
    void* data_ = nullptr;
    result_t result_;
};

}  // namespace

// Builds the mesh in a local pointer and hands it to the caller only at the end, so every failure
// leaves the output null. With a format given, the declaration is derived from it; otherwise the
// format is looked up from the declaration.
result_t mesh_t::make(std::uint32_t faces, std::uint32_t vertices, std::uint32_t options, std::uint32_t fvf,
                      const vertex_element_t* declaration, gpu::device_t& device, std::shared_ptr<mesh_t>& out) {
    out.reset();
    if (faces == 0 || vertices == 0) return invalid_call;
    // 16-bit indices cannot address more; refusing keeps such a mesh from
    // being read with its indices wrapped.
    if (!(options & mesh_option::bits32) && vertices > max_16bit_vertices) return invalid_call;
    std::shared_ptr<mesh_t> m(new mesh_t());
    vertex_element_t elements[max_decl_length];
    if (fvf != 0) {
        if (declaration_from_fvf(fvf, elements) != ok) return invalid_call;
        // The array is local, so this pointer is good only within this call; the mesh keeps its
        // own copy in elements_.
        declaration = elements;
    }
    if (result_t r = device.create_vertex_declaration(declaration, m->gpu_declaration_); r != ok) return r;
    m->elements_ = m->gpu_declaration_->elements();
    for (const auto& e : m->elements_)
        if (!is_decl_end(e) && e.stream != 0) return invalid_call;  // a mesh has one vertex stream
    // A layout with no equal format is not an error. The format stays 0, and draw_subset then sets
    // the declaration instead.
    if (fvf == 0 && fvf_from_declaration(declaration, fvf) != ok) fvf = 0;
    m->device_ = &device;
    m->options_ = options;
    m->fvf_ = fvf;
    m->faces_ = faces;
    m->vertices_ = vertices;
    m->vertex_size_ = decl_vertex_size(declaration, 0);
    // A declaration with no elements in stream 0 would give a stride of zero and an empty buffer.
    if (m->vertex_size_ == 0) return invalid_call;
    const std::uint32_t index_size = options & mesh_option::bits32 ? 4 : 2;
    // Sizes are worked out in 64 bits because the buffer calls take 32-bit sizes. For example,
    // 200,000,000 vertices of 32 bytes need 6,400,000,000 bytes, which would wrap to 2,105,032,704
    // and create a buffer far too small.
    const std::uint64_t vertex_bytes = std::uint64_t(vertices) * m->vertex_size_;
    const std::uint64_t index_bytes = std::uint64_t(faces) * 3 * index_size;
    if (vertex_bytes > 0xFFFFFFFFu || index_bytes > 0xFFFFFFFFu) return e_outofmemory;
    std::uint32_t vb_pool, vb_usage, ib_pool, ib_usage;
    placement(options, mesh_option::vb_systemmem, mesh_option::vb_managed, mesh_option::vb_writeonly,
              mesh_option::vb_dynamic, mesh_option::vb_softwareprocessing, vb_pool, vb_usage);
    placement(options, mesh_option::ib_systemmem, mesh_option::ib_managed, mesh_option::ib_writeonly,
              mesh_option::ib_dynamic, mesh_option::ib_softwareprocessing, ib_pool, ib_usage);
    if (result_t r = device.create_vertex_buffer(std::uint32_t(vertex_bytes), vb_usage, fvf, vb_pool, m->vertex_buffer_);
        r != ok)
        return r;
    if (result_t r = device.create_index_buffer(std::uint32_t(index_bytes), ib_usage,
                                                index_size == 4 ? fmt::index32 : fmt::index16, ib_pool,
                                                m->index_buffer_);
        r != ok)
        return r;
    try {
        // Every face starts with attribute 0 and there is no table yet, so draw_subset(0) draws
        // the whole of a new mesh.
        m->attributes_.assign(faces, 0);
    } catch (const std::bad_alloc&) {
        return e_outofmemory;
    }
    out = std::move(m);
    return ok;
}

result_t create_mesh_fvf(std::uint32_t faces, std::uint32_t vertices, std::uint32_t options, std::uint32_t fvf,
                         gpu::device_t& device, std::shared_ptr<mesh_t>& out) {
    out.reset();
    // make reads a format of 0 as "use the declaration", and here there is none to use.
    if (fvf == 0) return invalid_call;
    return mesh_t::make(faces, vertices, options, fvf, nullptr, device, out);
}

result_t create_mesh(std::uint32_t faces, std::uint32_t vertices, std::uint32_t options,
                     const vertex_element_t* declaration, gpu::device_t& device, std::shared_ptr<mesh_t>& out) {
    out.reset();
    if (!declaration) return invalid_call;
    return mesh_t::make(faces, vertices, options, 0, declaration, device, out);
}

result_t mesh_t::declaration(vertex_element_t* out) const {
    if (!out) return invalid_call;
    std::copy(elements_.begin(), elements_.end(), out);
    return ok;
}

result_t mesh_t::lock_vertex_buffer(std::uint32_t flags, void*& data) {
    return vertex_buffer_->lock(0, 0, &data, flags);
}
result_t mesh_t::unlock_vertex_buffer() { return vertex_buffer_->unlock(); }
result_t mesh_t::lock_index_buffer(std::uint32_t flags, void*& data) { return index_buffer_->lock(0, 0, &data, flags); }
result_t mesh_t::unlock_index_buffer() { return index_buffer_->unlock(); }

// The attributes live in ordinary memory, so the flags have no effect and the lock is just a
// marker. While it is set, a second lock, the attribute sort and cloning are refused. Writing
// through the pointer does not update the attribute table; draw_subset follows an existing table
// until it is sorted again or replaced.
result_t mesh_t::lock_attribute_buffer(std::uint32_t, std::uint32_t*& data) {
    if (attributes_locked_) return invalid_call;
    attributes_locked_ = true;
    data = attributes_.data();
    return ok;
}

result_t mesh_t::unlock_attribute_buffer() {
    if (!attributes_locked_) return invalid_call;
    attributes_locked_ = false;
    return ok;
}

result_t mesh_t::attribute_table(attribute_range_t* ranges, std::uint32_t* count) const {
    if (!ranges && !count) return invalid_call;
    if (ranges) std::copy(table_.begin(), table_.end(), ranges);
    if (count) *count = std::uint32_t(table_.size());
    return ok;
}

// All ranges are checked before the table is touched, so a refused call keeps the old one. The ids
// are not compared with the per-face attributes. A count of 0 empties the table, which sends
// draw_subset back to scanning the faces.
result_t mesh_t::set_attribute_table(const attribute_range_t* ranges, std::uint32_t count) {
    if (count > 0 && !ranges) return invalid_call;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto& r = ranges[i];
        // The sums are taken in 64 bits so that a huge start plus a count cannot wrap round to a
        // small number and pass.
        if (std::uint64_t(r.face_start) + r.face_count > faces_ ||
            std::uint64_t(r.vertex_start) + r.vertex_count > vertices_)
            return invalid_call;
    }
    table_.assign(ranges, ranges + count);
    return ok;
}

// Widens 16-bit indices to 32, so callers need not care about the width. The data must come from
// this mesh's own index buffer, since its options choose the width. Face 2 reads entries 6, 7 and
// 8.
void mesh_t::face_indices(const void* indices, std::uint32_t f, std::uint32_t out[3]) const {
    for (int i = 0; i < 3; ++i) {
        const std::size_t at = std::size_t(f) * 3 + i;
        out[i] = options_ & mesh_option::bits32 ? static_cast<const std::uint32_t*>(indices)[at]
                                                : static_cast<const std::uint16_t*>(indices)[at];
    }
}

// Works in two passes: vertices are first merged by position through rep, then faces are matched
// by the edges between merged vertices. Both buffers are locked here, so the caller must not hold
// either.
result_t mesh_t::generate_adjacency(float epsilon, std::uint32_t* adjacency) const {
    // Written as a negated comparison so that a NaN epsilon is refused as well as a negative one.
    if (!adjacency || !(epsilon >= 0)) return invalid_call;
    scoped_lock_t ib(*index_buffer_, lock::readonly);
    if (ib.result() != ok) return ib.result();
    // Each vertex stands for the lowest-numbered vertex at its position.
    std::vector<std::uint32_t> rep(vertices_);
    std::iota(rep.begin(), rep.end(), 0u);
    const vertex_element_t* position = find_element(elements_, declusage::position, 0);
    if (!position) position = find_element(elements_, declusage::positiont, 0);
    // Three floats are read for each position. With any other type, or no position at all, rep
    // stays the identity and only faces sharing the same vertex numbers become neighbours.
    if (position && position->type >= decltype_::float3 && position->type <= decltype_::float4) {
        scoped_lock_t vb(*vertex_buffer_, lock::readonly);
        if (vb.result() != ok) return vb.result();
        auto at = [&](std::uint32_t v, int c) {
            float f;
            std::memcpy(&f, vb.data() + std::size_t(v) * vertex_size_ + position->offset + c * 4, 4);
            return f;
        };
        // With the vertices sorted by x, each one is compared only with those just before it in
        // the order, instead of with the whole mesh.
        std::vector<std::uint32_t> by_x(vertices_);
        std::iota(by_x.begin(), by_x.end(), 0u);
        // NaN sorts last, so that the order stays strict for bad files.
        auto x_of = [&](std::uint32_t v) {
            const float x = at(v, 0);
            return std::isnan(x) ? std::numeric_limits<float>::infinity() : x;
        };
        std::stable_sort(by_x.begin(), by_x.end(), [&](std::uint32_t a, std::uint32_t b) { return x_of(a) < x_of(b); });
        for (std::size_t i = 0; i < by_x.size(); ++i) {
            const std::uint32_t v = by_x[i];
            for (std::size_t j = i; j-- > 0;) {
                const std::uint32_t w = by_x[j];
                // Everything further back has an x at least as far away, so the scan can stop. The
                // negated form also stops when both values are infinite, as their difference is
                // NaN.
                if (!(x_of(v) - x_of(w) <= epsilon)) break;
                if (std::abs(at(v, 1) - at(w, 1)) <= epsilon && std::abs(at(v, 2) - at(w, 2)) <= epsilon)
                    rep[v] = std::min(rep[v], rep[w]);
            }
        }
    }
    // Faces by undirected edge; the neighbour across an edge is the first
    // other face on it.
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> faces_of;
    // The smaller vertex goes in the high half, so both directions of an edge give one key: (7, 3)
    // and (3, 7) both become 3 in the high half and 7 in the low half.
    auto key = [](std::uint32_t a, std::uint32_t b) { return a < b ? std::uint64_t(a) << 32 | b : std::uint64_t(b) << 32 | a; };
    std::vector<std::uint32_t> corners(std::size_t(faces_) * 3);
    for (std::uint32_t f = 0; f < faces_; ++f) {
        std::uint32_t v[3];
        face_indices(ib.data(), f, v);
        // An index beyond the vertex count is kept as it is, since looking it up would read past
        // the end of rep.
        for (int i = 0; i < 3; ++i) corners[f * 3 + i] = v[i] < vertices_ ? rep[v[i]] : v[i];
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t a = corners[f * 3 + i], b = corners[f * 3 + (i + 1) % 3];
            // An edge whose ends merged into one vertex has no length and takes part in no
            // matching.
            if (a != b) faces_of[key(a, b)].push_back(f);
        }
    }
    for (std::uint32_t f = 0; f < faces_; ++f)
        for (int i = 0; i < 3; ++i) {
            std::uint32_t& n = adjacency[f * 3 + i];
            n = no_neighbour;
            const std::uint32_t a = corners[f * 3 + i], b = corners[f * 3 + (i + 1) % 3];
            if (a == b) continue;
            // Faces were added in rising order, so with faces 2, 5 and 9 on one edge, 2 gets 5
            // while 5 and 9 both get 2. A collapsed face can be listed twice on the same edge, so
            // the test must skip every entry equal to f, not just one.
            for (std::uint32_t other : faces_of[key(a, b)])
                if (other != f) {
                    n = other;
                    break;
                }
        }
    return ok;
}

// Sorts face numbers first, then moves indices and attributes to match, rebuilds the table and
// finally translates the adjacency. With attributes 1, 0, 1, 0 the order becomes 1, 3, 0, 2, and
// new_of, its inverse, is 2, 0, 3, 1.
result_t mesh_t::optimize_attribute_sort(const std::uint32_t* adjacency_in, std::uint32_t* adjacency_out,
                                         std::uint32_t* face_remap_out, std::uint32_t* vertex_remap_out) {
    // Whoever holds the attribute lock has a pointer into the array that is about to be reordered.
    if (attributes_locked_) return invalid_call;
    std::vector<std::uint32_t> adjacency;
    if (adjacency_out) {
        if (adjacency_in) {
            // Working from a copy lets the caller pass the same array for input and output.
            adjacency.assign(adjacency_in, adjacency_in + std::size_t(faces_) * 3);
        } else {
            adjacency.resize(std::size_t(faces_) * 3);
            // Must come before the index lock below, because generate_adjacency takes that lock
            // itself. It must also see the faces in their old order, as the remapping at the end
            // expects old numbers.
            if (result_t r = generate_adjacency(0.0f, adjacency.data()); r != ok) return r;
        }
    }
    scoped_lock_t ib(*index_buffer_, 0);
    if (ib.result() != ok) return ib.result();
    std::vector<std::uint32_t> order(faces_);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return attributes_[a] < attributes_[b]; });
    const std::size_t index_size = options_ & mesh_option::bits32 ? 4 : 2;
    // Faces are written back into the same buffer, so the old contents are saved first; otherwise
    // a face could be overwritten before it is moved.
    const std::vector<std::uint8_t> old_indices(ib.data(), ib.data() + std::size_t(faces_) * 3 * index_size);
    const std::vector<std::uint32_t> old_attributes = attributes_;
    std::vector<std::uint32_t> new_of(faces_);
    for (std::uint32_t n = 0; n < faces_; ++n) {
        const std::uint32_t o = order[n];
        new_of[o] = n;
        std::memcpy(ib.data() + n * 3 * index_size, old_indices.data() + o * 3 * index_size, 3 * index_size);
        attributes_[n] = old_attributes[o];
    }
    table_.clear();
    for (std::uint32_t f = 0; f < faces_; ++f) {
        std::uint32_t v[3];
        face_indices(ib.data(), f, v);
        const std::uint32_t lo = std::min({v[0], v[1], v[2]}), hi = std::max({v[0], v[1], v[2]});
        if (table_.empty() || table_.back().attrib_id != attributes_[f]) {
            // The face count starts at 0 and is raised after the branch, for the first face of a
            // range as for the later ones.
            table_.push_back({attributes_[f], f, 0, lo, hi - lo + 1});
        } else {
            auto& r = table_.back();
            // The end is worked out before the start moves, because the old count is relative to
            // the old start. A range of vertices 4 to 6 that meets a face spanning 2 to 9 gets end
            // 10, start 2 and count 8.
            const std::uint32_t end = std::max(r.vertex_start + r.vertex_count, hi + 1);
            r.vertex_start = std::min(r.vertex_start, lo);
            r.vertex_count = end - r.vertex_start;
        }
        ++table_.back().face_count;
    }
    if (adjacency_out)
        for (std::uint32_t n = 0; n < faces_; ++n)
            for (int e = 0; e < 3; ++e) {
                // Both the row and its value need translating: the row comes from the face's old
                // number, and the neighbour stored there is an old number too. The no_neighbour
                // value is never below the face count, so it passes through unchanged.
                const std::uint32_t old = adjacency[std::size_t(order[n]) * 3 + e];
                adjacency_out[n * 3 + e] = old < faces_ ? new_of[old] : no_neighbour;
            }
    if (face_remap_out) std::copy(order.begin(), order.end(), face_remap_out);
    if (vertex_remap_out) std::iota(vertex_remap_out, vertex_remap_out + vertices_, 0u);
    return ok;
}

result_t mesh_t::clone_mesh_fvf(std::uint32_t options, std::uint32_t fvf, gpu::device_t& device,
                                std::shared_ptr<mesh_t>& out) const {
    out.reset();
    vertex_element_t elements[max_decl_length];
    if (fvf == 0 || declaration_from_fvf(fvf, elements) != ok) return invalid_call;
    return clone_mesh(options, elements, device, out);
}

result_t mesh_t::clone_mesh(std::uint32_t options, const vertex_element_t* declaration, gpu::device_t& device,
                            std::shared_ptr<mesh_t>& out) const {
    out.reset();
    if (!declaration || attributes_locked_) return invalid_call;
    std::shared_ptr<mesh_t> m;
    // Passing format 0 makes the new mesh take the declaration and look up its own format. The
    // call also refuses 16-bit indices when this mesh has too many vertices for them.
    if (result_t r = make(faces_, vertices_, options, 0, declaration, device, m); r != ok) return r;
    {
        scoped_lock_t from(*vertex_buffer_, lock::readonly);
        if (from.result() != ok) return from.result();
        scoped_lock_t to(*m->vertex_buffer_, 0);
        if (to.result() != ok) return to.result();
        for (const auto& e : m->elements_) {
            if (is_decl_end(e)) break;
            const vertex_element_t* source = find_element(elements_, e.usage, e.usage_index);
            if (!source) continue;  // new elements stay zero
            // Each side steps by its own vertex size. Going from 32-byte to 24-byte vertices,
            // vertex 2 is read from byte 64 and written at byte 48, plus the element's offset on
            // each side.
            for (std::uint32_t v = 0; v < vertices_; ++v)
                convert_element(source->type, from.data() + std::size_t(v) * vertex_size_ + source->offset, e.type,
                                to.data() + std::size_t(v) * m->vertex_size_ + e.offset);
        }
    }
    {
        scoped_lock_t from(*index_buffer_, lock::readonly);
        if (from.result() != ok) return from.result();
        scoped_lock_t to(*m->index_buffer_, 0);
        if (to.result() != ok) return to.result();
        // Taken from the new mesh, as its index width may differ from this one's; face_indices
        // deals with the width on the reading side.
        const bool wide = m->options_ & mesh_option::bits32;
        for (std::uint32_t f = 0; f < faces_; ++f) {
            std::uint32_t v[3];
            face_indices(from.data(), f, v);
            for (int i = 0; i < 3; ++i) {
                // The new mesh's vertex count fits its index width (checked at its creation).
                if (wide) reinterpret_cast<std::uint32_t*>(to.data())[f * 3 + i] = v[i];
                else reinterpret_cast<std::uint16_t*>(to.data())[f * 3 + i] = std::uint16_t(v[i]);
            }
        }
    }
    // Faces keep their order and vertices their numbers, so the attributes and table ranges hold
    // for the copy unchanged.
    m->attributes_ = attributes_;
    m->table_ = table_;
    out = std::move(m);
    return ok;
}

// Used when there is no table to say which vertices a run needs, so the whole vertex range is
// declared.
result_t mesh_t::draw_range(std::uint32_t face_start, std::uint32_t face_count) {
    return device_->draw_indexed_primitive(pt::trianglelist, 0, 0, vertices_, face_start * 3, face_count);
}

// Leaves the stream, indices and format set on the device afterwards. An attribute that no face
// carries draws nothing and still returns ok.
result_t mesh_t::draw_subset(std::uint32_t attrib_id) {
    auto& d = *device_;
    if (result_t r = d.set_stream_source(0, vertex_buffer_, 0, vertex_size_); r != ok) return r;
    if (result_t r = d.set_indices(index_buffer_); r != ok) return r;
    if (result_t r = fvf_ ? d.set_fvf(fvf_) : d.set_vertex_declaration(gpu_declaration_); r != ok) return r;
    if (!table_.empty()) {
        for (const auto& range : table_) {
            // The scan goes on after a match, because a table given to set_attribute_table may
            // list the same attribute more than once.
            if (range.attrib_id != attrib_id || range.face_count == 0) continue;
            if (result_t r = d.draw_indexed_primitive(pt::trianglelist, 0, range.vertex_start, range.vertex_count,
                                                      range.face_start * 3, range.face_count);
                r != ok)
                return r;
        }
        return ok;
    }
    // Neighbouring faces are joined into one draw call. With attributes 2, 2, 5, 2, drawing
    // attribute 2 makes two calls: faces 0 and 1, then face 3.
    for (std::uint32_t f = 0; f < faces_;) {
        if (attributes_[f] != attrib_id) {
            ++f;
            continue;
        }
        std::uint32_t end = f;
        while (end < faces_ && attributes_[end] == attrib_id) ++end;
        if (result_t r = draw_range(f, end - f); r != ok) return r;
        f = end;
    }
    return ok;
}

}  // namespace platform::mesh
