/*
 * Turns JSON into binary documents and back, and checks that nothing is lost on the way.
 * json_to_document writes the bytes, parse rebuilds the tree, and to_json walks that tree
 * recursively to give JSON that can be compared with the source.
 */
#include "files/binvalue_json.h"

#include <gtest/gtest.h>

#include "files/binvalue.h"

namespace {

using namespace orvik::binvalue;
using nlohmann::json;

// The tree of a document back as JSON (numbers by their kind).
json to_json(const value_t& v) {
    if (const auto* a = v.array()) {
        json out = json::array();
        for (const auto& e : *a) out.push_back(to_json(e));
        return out;
    }
    if (const auto* o = v.object()) {
        json out = json::object();
        for (const auto& [k, e] : *o) out[std::string(k.view())] = to_json(e);
        return out;
    }
    // Containers were handled above, so what reaches the default case is read as text.
    switch (v.kind()) {
        case k_null: return nullptr;
        case k_false: return false;
        case k_true: return true;
        case k_signed: return v.as_int64();
        case k_unsigned: return v.as_uint64();
        case k_float: return v.as_double();
        default: return std::string(v.to_text().value.view());
    }
}

TEST(BinvalueJson, DocumentsReadBackAsTheirJson) {
    const json source = json::parse(R"({
        "10": {"1": 500, "2": -3, "7": 0.25, "8": 0.1, "9": true},
        "names": ["Aria", "Brann", "Aria", "", null],
        "big": 18446744073709551615,
        "nested": {"deeper": [[], {}, [1, [2, [3]]]]},
        "text": "日本語のテキスト"
    })");
    const auto doc = json_to_document(source);
    const std::uint8_t* pos = doc.data();
    const value_t root = parse(pos, doc.data() + doc.size());
    // parse moves `pos` forward, so reaching the end shows that no bytes were left over.
    EXPECT_EQ(pos, doc.data() + doc.size());
    EXPECT_EQ(to_json(root), source);
    // Written again from its own JSON, the document is the same bytes.
    EXPECT_EQ(json_to_document(to_json(root)), doc);
}

TEST(BinvalueJson, WholeNumbersAreSignedLikeTheEncoders) {
    // 3.0 has no fraction and is written as a signed byte like 1 and -1; 0.5 fits a 32-bit real
    // exactly.
    EXPECT_EQ(json_to_document(json::parse("[1, -1, 3.0, 0.5]"), false),
              (std::vector<std::uint8_t>{0x08, 0x14, 0x01, 0x14, 0xFF, 0x14, 0x03, 0x36, 0x00, 0x00, 0x00, 0x3F, 0x80}));
}

TEST(BinvalueJson, RootMustBeAContainer) {
    EXPECT_THROW(json_to_document(json(5)), std::invalid_argument);
    EXPECT_THROW(json_to_document(json("x")), std::invalid_argument);
    // A binary value is refused even inside a valid container.
    EXPECT_THROW(json_to_document(json::array({json::binary({1, 2})})), std::invalid_argument);
}

}  // namespace
