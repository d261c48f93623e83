// The mesh loader's reading of X files from arbitrary bytes, in whatever form
// their header names (text, binary, compressed): the material-name pre-pass,
// then the three user-data decoders over the data of every object, whatever
// its type, so that no decoder reads past its data.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_quiet_log.h"
#include "graphics/mesh_files.h"
#include "platform/xfile.h"

namespace {

namespace xf = platform::xfile;

std::size_t decode(const xf::object_t& o, int depth) {
    std::size_t sum = 0;
    platform::math::matrix_t base = platform::math::matrix_t::identity();
    if (platform::hr::succeeded(graphics::DecodeTopLevelTransform(o.data(), base))) sum += base.m[3][3] != 0;
    std::string set;
    graphics::AnimationEventTable table;
    if (platform::hr::succeeded(graphics::DecodeEventTable(o.data(), set, table))) sum += set.size() + table.events.size();
    std::vector<std::string> names;
    if (platform::hr::succeeded(graphics::DecodeMeshMaterialNames(o.data(), names))) sum += names.size();
    // References may form cycles; the tree's own nesting is bounded by the reader.
    for (std::size_t i = 0; i < o.child_count(); ++i)
        if (!o.child_is_reference(i) && depth < xf::max_depth) sum += decode(o.child(i), depth + 1);
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet_log();
    graphics::MaterialNameList list;
    (void)graphics::LoadMaterialNames({data, size}, list);

    xf::templates_t templates;
    std::string error;
    (void)templates.register_templates(graphics::mesh_material_name_template, error);
    xf::document_t doc;
    if (platform::hr::failed(xf::load(templates, {data, size}, doc, error))) return 0;
    std::size_t sum = list.entries.size();
    for (std::size_t i = 0; i < doc.count(); ++i) sum += decode(doc.object(i), 0);
    return sum == static_cast<std::size_t>(-1) ? 1 : 0;
}
