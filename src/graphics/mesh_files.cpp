/*
 * Reads the extra data that mesh files carry and builds the file names that go with a mesh.
 * `LoadMaterialNames` parses a whole file and walks its objects to list material names per mesh,
 * while the decoders take the raw bytes of a single data object and check sizes before reading.
 * The path helpers share one split into folder, stem and extension and work on text alone, without
 * touching the disk. Failures come back as result codes.
 */
#include "graphics/mesh_files.h"

#include <cstring>

#include "files/hresult_name.h"
#include "olib/log_stream.h"
#include "platform/codepage.h"

namespace graphics {
namespace xf = platform::xfile;
namespace hr = platform::hr;

namespace mesh_tid {
// The parse result is dereferenced unchecked, so these literals must stay well-formed.
xf::guid_t top_level_transform() { return *xf::parse_guid("DC2BED6E-02A4-41C5-98E9-A38269DE0459"); }
xf::guid_t event_table() { return *xf::parse_guid("46787183-A277-4CCB-B4FB-FA4ECA5676F6"); }
xf::guid_t mesh_material_name() { return *xf::parse_guid("DC475F64-B932-4F21-95D2-9254B8D0157D"); }
}  // namespace mesh_tid

// The id in this text must stay equal to `mesh_material_name()`. `LoadMaterialNames` registers the
// template before parsing, so that files using it can be read.
const std::string_view mesh_material_name_template =
    "xof 0303txt 0032\ntemplate MeshMaterialName {\n <DC475F64-B932-4f21-95D2-9254B8D0157D>\n DWORD nMaterials;\n "
    "array STRING names[nMaterials];\n}";

namespace {

// Where the file name of a path starts: after its last separator or drive colon.
template <typename Char>
std::size_t mesh_files_file_name_start(std::basic_string_view<Char> path) {
    // Scans backwards and returns the index after the separator: `C:\a\b.x` gives 5, `C:b.x` gives
    // 2, and a bare name gives 0.
    for (std::size_t i = path.size(); i > 0; --i)
        if (path[i - 1] == Char('\\') || path[i - 1] == Char('/') || path[i - 1] == Char(':')) return i;
    return 0;
}

// Where the extension of a file name starts (its last '.'), or its end.
template <typename Char>
std::size_t extension_start(std::basic_string_view<Char> name) {
    const std::size_t dot = name.rfind(Char('.'));
    return dot == std::basic_string_view<Char>::npos ? name.size() : dot;
}

// The parts are views into the caller's path, which must outlive them; put end to end they give
// that path again.
struct path_parts_t {
    std::u16string_view folder;  // drive and folder, with the last separator
    std::u16string_view stem;    // the file name without its extension
    std::u16string_view extension;
};

path_parts_t split(std::u16string_view path) {
    const std::size_t start = mesh_files_file_name_start(path);
    const std::u16string_view name = path.substr(start);
    // The dot is sought in the file name only, so `a.b\c` has no extension.
    const std::size_t dot = extension_start(name);
    return {path.substr(0, start), name.substr(0, dot), name.substr(dot)};
}

std::u16string join(std::u16string_view a, std::u16string_view b, std::u16string_view c = {},
                    std::u16string_view d = {}) {
    std::u16string out;
    out.reserve(a.size() + b.size() + c.size() + d.size());
    out.append(a).append(b).append(c).append(d);
    return out;
}

// Collects material names in file order, one entry per mesh. `list` must already hold an entry
// when a visit starts, because materials go into the last entry and fall back on the first.
class pre_pass_t {
public:
    explicit pre_pass_t(MaterialNameList& list) : list_(list) {}

    void visit(const xf::object_t& o) {
        enter(o);
        if (!walks_children(o.type())) return;
        for (std::size_t i = 0; i < o.child_count(); ++i) {
            // A referenced object is recorded but its children are not walked.
            if (o.child_is_reference(i)) enter(o.child(i));
            else visit(o.child(i));
        }
    }

private:
    static bool walks_children(const xf::guid_t& type) {
        return type == xf::tid::frame() || type == xf::tid::mesh() || type == xf::tid::mesh_material_list();
    }

    void enter(const xf::object_t& o) {
        if (o.type() == xf::tid::mesh()) {
            list_.entries.push_back({o.name(), {}});
        } else if (o.type() == xf::tid::material()) {
            // Deliberate: a top-level material met after a mesh joins that
            // mesh's entry, as the last entry is always the one filled.
            auto& names = list_.entries.back().material_names;
            names.push_back(o.name());
            const auto& top = list_.entries.front().material_names;
            // A nameless material borrows the name at its own position in the first entry. If that
            // entry holds `skin` and `hair`, a mesh's second material without a name becomes
            // `hair`; with a shorter first entry it stays empty.
            if (names.back().empty() && top.size() >= names.size()) names.back() = top[names.size() - 1];
        }
    }

    MaterialNameList& list_;
};

// A little-endian 32-bit value at `at`; the caller has checked the size.
std::uint32_t read_u32(std::span<const std::uint8_t> data, std::size_t at) {
    return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 | std::uint32_t(data[at + 2]) << 16 |
           std::uint32_t(data[at + 3]) << 24;
}

float read_float(std::span<const std::uint8_t> data, std::size_t at) {
    // The bits are assembled as an integer and then copied, which avoids reading a float through a
    // misaligned pointer.
    const std::uint32_t bits = read_u32(data, at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A NUL-terminated string starting at `at`, when its NUL lies inside the data.
std::optional<std::string> read_string(std::span<const std::uint8_t> data, std::size_t at) {
    for (std::size_t end = at; end < data.size(); ++end)
        if (data[end] == 0) return std::string(reinterpret_cast<const char*>(data.data() + at), end - at);
    return std::nullopt;
}

}  // namespace

// Appends to `list` without clearing it, so the name fallback works as described only if the list
// arrives empty. On failure the list is left untouched.
hr::result_t LoadMaterialNames(std::span<const std::uint8_t> file, MaterialNameList& list) {
    xf::templates_t templates;
    std::string error;
    hr::result_t result = templates.register_templates(mesh_material_name_template, error);
    xf::document_t document;
    if (hr::succeeded(result)) result = xf::load(templates, file, document, error);
    if (hr::failed(result)) {
        DebugPrintf("%s: %s", "AllocateHierarchy::LoadMaterialNames", HResultName(result));
        return result;
    }
    // This unnamed entry takes the materials met before any mesh, and it has to exist before the
    // first visit.
    list.entries.push_back({});
    pre_pass_t pass(list);
    for (std::size_t i = 0; i < document.count(); ++i) pass.visit(document.object(i));
    return hr::s_ok;
}

// Splits `tex\body#skin.dds` into material `skin` and texture `body.dds`: the part between `#` and
// the extension is the material, and the rest forms the file name. Without a `#` only the texture
// path is filled.
MaterialTextureName SplitTextureFileName(std::string_view texture_file_name, std::u16string_view object_path,
                                         std::u16string_view folder) {
    const std::string_view name = texture_file_name.substr(mesh_files_file_name_start(texture_file_name));
    MaterialTextureName out;
    std::string texture(name);
    if (const std::size_t hash = name.find('#'); hash != std::string_view::npos) {
        const std::string_view after = name.substr(hash + 1);
        const std::size_t dot = extension_start(after);
        out.material_name = std::string(after.substr(0, dot));
        // A name that begins with `#` gives a material only, and the texture path stays unset.
        if (hash == 0) return out;
        texture = std::string(name.substr(0, hash)).append(after.substr(dot));
    }
    std::u16string wide;
    // Narrow names are read in the thread's ANSI code page; if conversion fails, the path is just
    // the folder.
    if (!platform::codepage::to_utf16(platform::codepage::thread_ansi(), texture, wide).ok) wide.clear();
    // Only the text up to the last separator is kept, so `folder` needs a trailing one:
    // `data\mesh` would give `data\`.
    const std::u16string_view base = !object_path.empty() ? object_path : folder;
    out.texture_path = join(base.substr(0, mesh_files_file_name_start(base)), wide);
    return out;
}

std::u16string MakeExtendFileName(std::u16string_view path) {
    const path_parts_t p = split(path);
    return join(p.folder, p.stem, u".txt");
}

// `field\hill.x` becomes `field\hill_grass.x`.
std::u16string MakeGrassMeshName(std::u16string_view path) {
    const path_parts_t p = split(path);
    return join(p.folder, p.stem, u"_grass", p.extension);
}

// Takes the folder of `a` and the file name of `b`: `m\a.x` and `t\b.dds` give `m\b.dds`.
std::u16string CombineFolderAndName(std::u16string_view a, std::u16string_view b) {
    const path_parts_t pb = split(b);
    return join(split(a).folder, pb.stem, pb.extension);
}

// Expects nine floats: scale, rotation in degrees, then translation, each as x, y, z. Extra bytes
// are ignored, and `base` is unchanged on failure.
hr::result_t DecodeTopLevelTransform(std::span<const std::uint8_t> data, platform::math::matrix_t& base) {
    constexpr std::size_t floats = 9;
    if (data.size() < floats * 4) return xf::ferr_badvalue;
    float v[floats];
    for (std::size_t i = 0; i < floats; ++i) v[i] = read_float(data, i * 4);
    // Degrees as the game converts them.
    constexpr float radians_per_degree = 0.017453292f;
    namespace m = platform::math;
    // Matrix products depend on order, so the sequence scale, y, x, z, translation must stay; the
    // rotation indices therefore run 4, 3, 5.
    base = m::scaling(v[0], v[1], v[2]) * m::rotation_y(v[4] * radians_per_degree) *
           m::rotation_x(v[3] * radians_per_degree) * m::rotation_z(v[5] * radians_per_degree) *
           m::translation(v[6], v[7], v[8]);
    return hr::s_ok;
}

// Layout: a NUL-terminated set name, the playback type, the event count, then 12 bytes per event.
// Both outputs are written only after everything has been read.
hr::result_t DecodeEventTable(std::span<const std::uint8_t> data, std::string& set_name, AnimationEventTable& table) {
    std::optional<std::string> name = read_string(data, 0);
    if (!name) return xf::ferr_badvalue;
    // The NUL lies inside the data, so `head` cannot exceed its size and the subtraction below
    // cannot wrap. For `walk`, the type is at 5, the count at 9 and the events start at 13.
    const std::size_t head = name->size() + 1;
    if (data.size() - head < 8) return xf::ferr_badvalue;
    const std::uint32_t count = read_u32(data, head + 4);
    // 64-bit sizes: count × 12 cannot wrap.
    if (std::uint64_t(count) * 12 > std::uint64_t(data.size() - head - 8)) return xf::ferr_badvalue;
    AnimationEventTable read;
    read.playback_type = read_u32(data, head);
    // Allocated only after the count has been checked against the bytes present, so a false count
    // cannot ask for huge memory.
    read.events.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = head + 8 + std::size_t(i) * 12;
        read.events[i] = {read_u32(data, at), read_u32(data, at + 4), read_u32(data, at + 8)};
    }
    set_name = std::move(*name);
    table = std::move(read);
    return hr::s_ok;
}

// The stored count is an upper limit: if the data ends early, the names read so far are returned
// with success. Fewer than 4 bytes is a failure and leaves `names` empty.
hr::result_t DecodeMeshMaterialNames(std::span<const std::uint8_t> data, std::vector<std::string>& names) {
    names.clear();
    if (data.size() < 4) return hr::e_fail;
    const std::uint32_t count = read_u32(data, 0);
    std::size_t at = 4;
    // Each name uses up at least its NUL, so the loop ends with the data however large the count
    // is.
    while (names.size() < count) {
        std::optional<std::string> name = read_string(data, at);
        if (!name) break;
        at += name->size() + 1;
        names.push_back(std::move(*name));
    }
    return hr::s_ok;
}

}  // namespace graphics
