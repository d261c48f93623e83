// The member list of objects: document order kept through every change,
// and the release of trees through clear and clear_members.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "files/binvalue.h"
#include "files/binvalue_writer.h"

namespace {

using namespace orvik::binvalue;
using orvik::shared_string_t;

std::vector<std::string> names_of(const object_t& o) {
    std::vector<std::string> names;
    for (const auto& m : o.in_document_order()) names.emplace_back(m.name);
    return names;
}

// Each member's listed value is the one the index finds under its key.
void expect_list_matches_index(const object_t& o) {
    ASSERT_EQ(o.members().size(), o.size());
    for (const member_t& m : o.members()) {
        const auto it = o.find(m.key);
        ASSERT_NE(it, o.end()) << m.name.view();
        EXPECT_EQ(m.value, &it->second) << m.name.view();
    }
}

value_t text_value(const std::string& text, std::vector<std::vector<std::uint8_t>>& keep) {
    writer_t w(false);
    w.put_string(text);
    keep.emplace_back();
    w.finish(keep.back());
    return make_view(keep.back().data(), keep.back().data() + keep.back().size(), nullptr);
}

std::string text_of(const value_t* v) { return v ? std::string(v->to_text().value.view()) : std::string("(none)"); }

TEST(BinvalueOrder, AddReplaceRemoveKeepDocumentOrder) {
    std::vector<std::vector<std::uint8_t>> buffers;
    value_t root = value_t::make_object(nullptr);
    object_t& o = *root.object();

    for (const char* name : {"zeta", "b", "alpha", "m"}) EXPECT_TRUE(o.add_member(name, text_value(name, buffers)).second);
    // A repeated name keeps the first value and place.
    const auto again = o.add_member("b", text_value("second b", buffers));
    EXPECT_FALSE(again.second);
    EXPECT_EQ(text_of(again.first), "b");
    EXPECT_EQ(names_of(o), (std::vector<std::string>{"zeta", "b", "alpha", "m"}));

    // Replacing keeps the member's place; a new name goes to the end.
    o.set_member("alpha", text_value("new alpha", buffers));
    o.set_member("omega", text_value("omega", buffers));
    EXPECT_EQ(names_of(o), (std::vector<std::string>{"zeta", "b", "alpha", "m", "omega"}));
    EXPECT_EQ(text_of(root.find("alpha")), "new alpha");

    // Removing takes the member out of both; an absent key changes nothing.
    EXPECT_TRUE(o.remove_member(shared_string_t("b")));
    EXPECT_TRUE(o.remove_member(shared_string_t("omega")));
    EXPECT_FALSE(o.remove_member(shared_string_t("b")));
    EXPECT_EQ(names_of(o), (std::vector<std::string>{"zeta", "alpha", "m"}));
    EXPECT_EQ(root.find("b"), nullptr);
    expect_list_matches_index(o);

    // Enough members to rehash the index: the list still points at the values.
    for (int i = 0; i < 200; ++i) o.add_member(shared_string_t(std::to_string(i).c_str()), value_t());
    expect_list_matches_index(o);
    EXPECT_EQ(names_of(o)[3], "0");

    // Copies and assignments carry the order over, with their own values.
    value_t copy = root;
    value_t assigned = value_t::make_object(nullptr);
    assigned.object()->add_member("stale", value_t());
    assigned = root;
    for (const value_t* v : {&copy, &assigned}) {
        EXPECT_EQ(names_of(*v->object()), names_of(o));
        expect_list_matches_index(*v->object());
        EXPECT_NE(v->object()->members().front().value, o.members().front().value);
    }

    // clear_members empties both; the object takes new members afresh.
    o.clear_members();
    EXPECT_TRUE(o.empty());
    EXPECT_TRUE(o.members().empty());
    EXPECT_EQ(root.find("zeta"), nullptr);
    o.add_member("after", value_t());
    EXPECT_EQ(names_of(o), (std::vector<std::string>{"after"}));
    EXPECT_EQ(names_of(*copy.object()).front(), "zeta");
}

// The parser files members through the same list: a document's repeated
// name stays at its first place, and a repeated container name adds to the
// first container.
TEST(BinvalueOrder, ParserUsesTheMemberList) {
    writer_t w;
    w.begin_object();
    w.put_string("z");
    w.begin_object();
    w.put_string("inner");
    w.put_int(1);
    w.end();
    w.put_string("a");
    w.put_int(2);
    w.put_string("z");
    w.begin_object();
    w.put_string("more");
    w.put_int(3);
    w.end();
    w.end();
    std::vector<std::uint8_t> doc;
    w.finish(doc);
    const std::uint8_t* pos = doc.data();
    const value_t root = parse(pos, doc.data() + doc.size());
    ASSERT_TRUE(root.is_object());
    EXPECT_EQ(names_of(*root.object()), (std::vector<std::string>{"z", "a"}));
    const value_t* z = root.find("z");
    ASSERT_TRUE(z && z->is_object());
    EXPECT_EQ(names_of(*z->object()), (std::vector<std::string>{"inner", "more"}));
    expect_list_matches_index(*z->object());
}

// A deep tree whose members share one name block: clearing releases every
// share exactly once (the count comes back to the caller's one) without
// recursing, and drops the value's share of its string table.
TEST(BinvalueOrder, ClearReleasesSharedNamesOnceAndTheTable) {
    const shared_string_t name("shared");
    auto table = std::make_shared<const string_table_t>();
    value_t root = value_t::make_object(table);
    value_t* at = &root;
    constexpr int depth = 20000;
    for (int i = 0; i < depth; ++i) {
        value_t child = (i % 2) ? value_t::make_object(table) : value_t::make_array(table);
        value_t* slot = nullptr;
        if (at->is_object()) {
            slot = at->object()->add_member(name, std::move(child)).first;
            at->object()->add_member(shared_string_t(std::to_string(i).c_str()), value_t());
        } else {
            at->array()->push_back(std::move(child));
            slot = &at->array()->back();
        }
        at = slot;
    }
    EXPECT_GT(name.use_count(), depth / 4);
    EXPECT_GT(table.use_count(), depth);

    root.clear();
    EXPECT_TRUE(root.is_empty());
    EXPECT_EQ(name.use_count(), 1);
    EXPECT_EQ(table.use_count(), 1);

    // A scalar gives up its table share too; clearing twice is harmless.
    value_t view = make_view(nullptr, nullptr, table);
    EXPECT_EQ(table.use_count(), 2);
    view.clear();
    view.clear();
    EXPECT_EQ(table.use_count(), 1);
}

}  // namespace
