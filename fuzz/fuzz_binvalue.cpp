// Value documents from arbitrary bytes: the parse, then every typed reader,
// the dump and the kind text on every value of the tree.
#include <cstdint>
#include <string>
#include <vector>

#include "files/binvalue.h"
#include "fuzz_quiet_log.h"

namespace {

using namespace orvik::binvalue;

void visit(const value_t& v, int depth) {
    (void)v.to_bool();
    (void)v.to_int16();
    (void)v.to_int32();
    (void)v.to_uint32();
    (void)v.to_int64();
    (void)v.to_uint64();
    (void)v.to_float();
    (void)v.to_double();
    (void)v.to_text();
    (void)v.binary_bytes();
    if (v.is_view()) {
        const string_table_t* table = v.table().get();
        (void)to_narrow_text(v.item(), v.end(), table);
        (void)to_wide_text(v.item(), v.end(), table);
        (void)to_uint32(v.item(), v.end(), table, true);
        std::u16string kind;
        kind_text(kind, v.item());
        const std::uint8_t* pos = v.item();
        skip(pos, v.end());
        if (pos > v.end()) __builtin_trap();
    }
    if (const auto* a = v.array())
        for (const auto& e : *a) visit(e, depth + 1);
    if (const auto* o = v.object())
        for (const auto& [key, e] : *o) {
            std::u16string name;
            write_name(name, key);
            visit(e, depth + 1);
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's size, so a read past the end is caught.
    const std::vector<std::uint8_t> doc(data, data + size);
    const std::uint8_t* pos = doc.data();
    const std::uint8_t* end = doc.data() + doc.size();
    value_t root = parse(pos, end);
    if (pos > end) __builtin_trap();
    visit(root, 0);
    (void)dump(root);
    value_t copy = root;
    value_t moved = std::move(copy);
    return 0;
}
