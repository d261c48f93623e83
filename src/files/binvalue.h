// Tagged binary value documents: the compact format every battle data
// document is stored in, and the captured unit model of a save.
//
// A document is an optional string table (0x00, then length-prefixed UTF-8
// entries, then 0x00) and one root array or object. Every item starts with a
// type byte: kind in bits 0-3, width class in bits 4-6 (0 = no payload, then
// 1, 2, 4, 8 bytes), and bit 7 ending the innermost open container; an end
// byte with a kind in its low bits is also the type byte of the next item.
//
// The parser owns arrays and objects but leaves every scalar encoded in the
// caller's buffer: a scalar is a view that is decoded only when a typed
// reader asks, and the caller keeps the buffer alive while the tree is read.
// Nothing here throws for malformed data; a bad item reads as {0, false}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/file_lookup.h"
#include "olib/shared_string.h"

namespace orvik::binvalue {

enum kind_t : std::uint8_t {
    k_unknown = 0,
    k_null = 1,
    k_false = 2,
    k_true = 3,
    k_signed = 4,
    k_unsigned = 5,
    k_float = 6,
    k_string = 7,
    k_array = 8,
    k_object = 9,
    k_binary = 10,
    k_shared = 11,
};

inline constexpr unsigned kind_of(std::uint8_t type) { return type & 0x0Fu; }
inline constexpr unsigned class_of(std::uint8_t type) { return (type >> 4) & 0x07u; }
inline constexpr bool ends_container(std::uint8_t type) { return (type & 0x80u) != 0; }
// Payload bytes of a width class: 0 for class 0, else 2^(class-1).
inline constexpr std::size_t class_bytes(unsigned width_class) { return width_class == 0 ? 0 : std::size_t{1} << (width_class - 1); }

// Containers deeper than this end the parse; no document of the game comes
// near it, and it bounds the recursion of copies, dumps and teardown. The
// CBOR documents (LoadJsonDocument) are held to the same bound.
inline constexpr std::size_t max_depth = 1024;

// A typed read: the value, and whether the item really was of a kind and
// width the reader accepts and lay inside the buffer.
template <typename T>
struct read_t {
    T value{};
    bool valid = false;
};

using string_table_t = std::vector<shared_string_t>;
using table_ptr = std::shared_ptr<const string_table_t>;

// Object keys compare as C strings, as the game's keys always have.
struct key_hash {
    std::size_t operator()(const shared_string_t& k) const noexcept { return sampled_hash(k); }
};
struct key_equal {
    bool operator()(const shared_string_t& a, const shared_string_t& b) const noexcept;
};

class array_t;
class object_t;

class value_t {
public:
    value_t() noexcept = default;
    value_t(const value_t& other);
    value_t(value_t&& other) noexcept;
    value_t& operator=(const value_t& other);
    value_t& operator=(value_t&& other) noexcept;
    ~value_t();

    static value_t make_array(table_ptr table);
    static value_t make_object(table_ptr table);
    static value_t make_view(const std::uint8_t* item, const std::uint8_t* end, table_ptr table);

    // Releases the array or object payload (every element and member, in
    // order) and the share of the string table; the value is empty after.
    void clear() noexcept { destroy(); }

    bool is_empty() const noexcept { return tag_ == tag_t::empty; }
    bool is_array() const noexcept { return tag_ == tag_t::array; }
    bool is_object() const noexcept { return tag_ == tag_t::object; }
    bool is_view() const noexcept { return tag_ == tag_t::view; }

    // The kind: 8 or 9 for containers, the view's type byte kind, 0 when empty.
    unsigned kind() const noexcept;

    array_t* array() noexcept { return tag_ == tag_t::array ? u_.array : nullptr; }
    const array_t* array() const noexcept { return tag_ == tag_t::array ? u_.array : nullptr; }
    object_t* object() noexcept { return tag_ == tag_t::object ? u_.object : nullptr; }
    const object_t* object() const noexcept { return tag_ == tag_t::object ? u_.object : nullptr; }
    // A view's type byte and the end of its document (null otherwise).
    const std::uint8_t* item() const noexcept { return tag_ == tag_t::view ? u_.item : nullptr; }
    const std::uint8_t* end() const noexcept { return tag_ == tag_t::view ? end_ : nullptr; }
    const table_ptr& table() const noexcept { return table_; }

    // A member of an object by key (in the thread's ANSI code page), or null.
    const value_t* find(std::string_view key) const;
    // The same member, or the shared empty value: an absent item.
    const value_t& member(std::string_view key) const;

    // The conversions the document readers use: a field that is absent or
    // does not convert takes the caller's default, and nothing is logged.
    // The default comes back for an empty value, a container, null, false,
    // true, binary data, a real of width 1 or 2, a width class above 4 and a
    // payload cut short by the buffer end. Texts convert: integers by the
    // decimal rule of text_to_int32 (leading white space, a sign, digits up
    // to the first other character, 0 without digits), reals as decimal
    // reals with the current language's decimal point. Integers keep their
    // low bits in narrower results; reals truncate toward zero, and a real
    // outside the signed 32-bit range gives -2147483648 through to_int (its
    // bits, 0x80000000, through to_uint); through to_int64 a real outside
    // the 64-bit range gives the lowest 64-bit value.
    std::int32_t to_int(std::int32_t def) const;
    std::uint32_t to_uint(std::uint32_t def) const;
    float to_float(float def) const;
    std::int64_t to_int64(std::int64_t def) const;
    double to_double(double def) const;
    // The integer identifier types convert as their 32-bit form.
    template <typename Id>
    Id to_id(Id def) const {
        static_assert(sizeof(Id) == 4, "identifiers are 32-bit values");
        using raw_t = typename std::conditional_t<std::is_enum_v<Id>, std::underlying_type<Id>, std::type_identity<Id>>::type;
        if constexpr (std::is_unsigned_v<raw_t>)
            return static_cast<Id>(to_uint(static_cast<std::uint32_t>(def)));
        else
            return static_cast<Id>(to_int(static_cast<std::int32_t>(def)));
    }
    // As to_int, with a default computed only when the value does not
    // convert.
    template <typename F>
    std::int32_t to_int_or(F&& compute) const {
        const read_t<std::int32_t> r = convert_int();
        return r.valid ? r.value : static_cast<std::int32_t>(compute());
    }

    // For the readers that take a number only where it is one (the motion
    // commands): true for an integer or a real that converts, and for a text
    // that holds a decimal number at its start (after white space and a
    // sign: a digit, or the decimal point and a digit), which the
    // conversions above read; false for words, containers, null, booleans
    // and absent values. The conversions themselves are unchanged.
    bool holds_number() const;
    // True for a text, inline or from the string table.
    bool holds_text() const;

    // The typed readers on a view; anything else gives {0 or empty, false}.
    read_t<bool> to_bool() const;
    read_t<std::int16_t> to_int16() const;
    read_t<std::int32_t> to_int32() const;
    read_t<std::uint32_t> to_uint32() const;
    read_t<std::int64_t> to_int64() const;
    read_t<std::uint64_t> to_uint64() const;
    read_t<float> to_float() const;
    read_t<double> to_double() const;
    read_t<shared_string_t> to_text() const;
    double as_double() const { return to_double().value; }
    std::uint64_t as_uint64() const { return to_uint64().value; }
    std::int64_t as_int64() const { return to_int64().value; }
    // A binary item's bytes, or an empty pair.
    std::pair<const std::uint8_t*, const std::uint8_t*> binary_bytes() const;

private:
    enum class tag_t : std::uint8_t { empty, array, object, view };
    void destroy() noexcept;
    read_t<std::int32_t> convert_int() const;

    tag_t tag_ = tag_t::empty;
    union {
        array_t* array;
        object_t* object;
        const std::uint8_t* item;
    } u_{nullptr};
    const std::uint8_t* end_ = nullptr;
    table_ptr table_;
};

class array_t : public std::vector<value_t> {
public:
    using std::vector<value_t>::vector;
};

// A member of an object in the document's order: its name as the document
// wrote it (UTF-8), the key the hash index files it under (the name in the
// thread's ANSI code page, cut at a zero) and its value, which lives in the
// index's node.
struct member_t {
    shared_string_t name;
    shared_string_t key;
    value_t* value = nullptr;
};

// An object's members: a hash index by key that owns the values, and the
// members in document order. The order is kept by every operation that adds,
// replaces or removes a member; the index is read through the map's own
// operations (find, iteration in hash order, size).
class object_t : private std::unordered_map<shared_string_t, value_t, key_hash, key_equal> {
    using map_t = std::unordered_map<shared_string_t, value_t, key_hash, key_equal>;

public:
    using member_list_t = std::list<member_t>;
    using map_t::const_iterator;
    using map_t::iterator;
    using map_t::key_type;
    using map_t::mapped_type;
    using map_t::value_type;

    object_t() : map_t(8) { max_load_factor(1.0f); }
    object_t(const object_t& other);
    object_t(object_t&& other) noexcept = default;
    object_t& operator=(const object_t& other);
    object_t& operator=(object_t&& other) noexcept = default;
    ~object_t() = default;

    using map_t::begin;
    using map_t::cbegin;
    using map_t::cend;
    using map_t::contains;
    using map_t::count;
    using map_t::empty;
    using map_t::end;
    using map_t::find;
    using map_t::size;

    // The key a name is filed under.
    static shared_string_t key_of(const shared_string_t& utf8_name);

    // Adds a member at the end of the order unless one with the same key is
    // there already, which is kept as it is (a repeated name in a document
    // counts at its first place). The member's value, and whether it is new.
    std::pair<value_t*, bool> add_member(shared_string_t utf8_name, value_t value);
    // Adds the member, or replaces the value (and the written name) of the
    // one with the same key, which keeps its place in the order.
    value_t& set_member(shared_string_t utf8_name, value_t value);
    // Removes the member of the key (ANSI, as find takes it); false when
    // there is none.
    bool remove_member(const shared_string_t& key);
    // Releases every member in document order: its value, then its name;
    // the object is empty afterwards.
    void clear_members() noexcept;

    // The members in document order.
    const member_list_t& members() const noexcept { return order_; }

    // A member as the document wrote it: its name in UTF-8 and its value.
    struct member_ref_t {
        std::string_view name;
        const value_t* value = nullptr;
    };
    // The members in the order of the document, as views.
    std::vector<member_ref_t> in_document_order() const;

private:
    member_list_t order_;
};

// The items of an array one after another, as the document readers take
// their fields; a value that is no array has none.
class items_t {
public:
    explicit items_t(const value_t& array) : array_(array.array()) {}
    // The items live in the value: a temporary would leave them behind.
    explicit items_t(const value_t&& array) = delete;
    // The next item, or the shared empty value once they are used up.
    const value_t& next();
    bool done() const { return !array_ || index_ >= array_->size(); }

private:
    const array_t* array_ = nullptr;
    std::size_t index_ = 0;
};

// The conversions of value_t on a value that is always there.
std::int32_t node_to_int(const value_t& node, std::int32_t def);
std::uint32_t node_to_uint(const value_t& node, std::uint32_t def);

struct binary_range_t {
    const std::uint8_t* first = nullptr;
    const std::uint8_t* last = nullptr;  // one past the last byte
    bool valid = false;
};

// The whole document: the string table, then the root. pos is left after
// the last byte read.
value_t parse(const std::uint8_t*& pos, const std::uint8_t* end);
// The table step of parse; null when the document has none.
table_ptr read_string_table(const std::uint8_t*& pos, const std::uint8_t* end);
// Steps over one item (never beyond end).
void skip(const std::uint8_t*& pos, const std::uint8_t* end);
// The byte length of the one whole document at begin, as the encoder writes
// it: every table entry, item and payload inside the bytes, each kind of a
// width it has, every shared index inside the table, object keys scalars
// with a value each, and the root array or object closed by a plain end
// byte; 0 when the bytes hold no such document. parse, which keeps what it
// can of a broken one, cannot tell a cut document from a whole one.
std::size_t whole_document_size(const std::uint8_t* begin, const std::uint8_t* end);
inline value_t make_view(const std::uint8_t* item, const std::uint8_t* end, table_ptr table) {
    return value_t::make_view(item, end, std::move(table));
}

// Typed readers on an item. Text items (kinds 7 and 11) are parsed as
// numbers, but such a number is returned with valid false.
read_t<bool> to_bool(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table = nullptr);
read_t<std::int16_t> to_int16(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table = nullptr);
read_t<std::int32_t> to_int32(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table = nullptr);
// raw: a string or binary item gives its length field (for skip, to_text, binary_range).
read_t<std::uint32_t> to_uint32(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table = nullptr, bool raw = false);
read_t<std::int64_t> to_int64(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table = nullptr);
read_t<std::uint64_t> to_uint64(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table = nullptr);
read_t<float> to_float(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table = nullptr);
read_t<double> to_double(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table = nullptr);
// UTF-8 text of any item (numbers in decimal, containers as their dump).
read_t<shared_string_t> to_text(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table = nullptr);
// to_text in the thread's ANSI code page, and as wide text.
read_t<shared_string_t> to_narrow_text(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table = nullptr);
read_t<shared_wstring_t> to_wide_text(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table = nullptr);
// A binary item's bytes; class 0 is an empty valid range.
binary_range_t binary_range(const std::uint8_t* item, const std::uint8_t* end);

// JSON-like text of a value, for log lines.
void dump(const value_t& value, std::u16string& out);
void dump(const value_t& value, std::basic_ostream<char16_t>& out);
std::u16string dump(const value_t& value);
// "(kind,width[,end])" of a type byte, e.g. "(string,1)" or "(object,0,end)".
void kind_text(std::u16string& out, const std::uint8_t* item);
void kind_text(std::basic_ostream<char16_t>& out, const std::uint8_t* item);
// An object key (thread ANSI code page) as wide text; nothing for null.
void write_name(std::u16string& out, const shared_string_t& key);
void write_name(std::basic_ostream<char16_t>& out, const shared_string_t& key);

// A decimal number at the start of a text, as the runtime library's strtol
// reads a 32-bit long: leading white space and a sign, digits up to the
// first other character, 0 without digits, saturating when out of range.
std::int32_t text_to_int32(std::string_view text);
// The same rule into 64 bits, and into an unsigned 32-bit value (a negative
// number by negation, as the runtime library's strtoul does).
std::int64_t text_to_int64(std::string_view text);
std::uint32_t text_to_uint32(std::string_view text);

}  // namespace orvik::binvalue

namespace orvik {

// A document file read whole: the name is resolved through the overlay
// folders, then loaded (at most limit bytes, 0 for all). Nothing when it
// cannot be read.
file_data_t LoadFile(const char16_t* name, std::uint32_t limit = 0);

}  // namespace orvik
