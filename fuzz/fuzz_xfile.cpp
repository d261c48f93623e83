// X files from arbitrary bytes, in whatever form their header names (text,
// binary, compressed), with the game's material-name template registered
// first as the game does; every object of the tree is walked.
#include <cstdint>
#include <string>

#include "platform/xfile.h"

namespace {

std::size_t walk(const platform::xfile::object_t& o, int depth) {
    std::size_t sum = o.data().size() + o.name().size();
    // References may form cycles; the tree's own nesting is bounded by the reader.
    for (std::size_t i = 0; i < o.child_count(); ++i)
        if (!o.child_is_reference(i) && depth < platform::xfile::max_depth) sum += walk(o.child(i), depth + 1);
        else sum += o.child(i).data().size();
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace xf = platform::xfile;
    xf::templates_t templates;
    std::string error;
    (void)templates.register_templates(
        "xof 0303txt 0032\ntemplate MeshMaterialName {\n <DC475F64-B932-4f21-95D2-9254B8D0157D>\n DWORD nMaterials;\n array STRING names[nMaterials];\n}", error);
    xf::document_t doc;
    if (platform::hr::failed(xf::load(templates, {data, size}, doc, error))) return 0;
    std::size_t sum = 0;
    for (std::size_t i = 0; i < doc.count(); ++i) sum += walk(doc.object(i), 0);
    return sum == static_cast<std::size_t>(-1) ? 1 : 0;
}
