/*
 * Reads a compact tagged binary format into a tree of values and converts single items to numbers,
 * booleans and text. parse takes an optional string table, then builds arrays and objects on the
 * heap, while scalars stay as views: pointers into the caller's buffer, decoded when a to_ reader
 * is called. The buffer must therefore outlive the tree, whereas the string table is kept alive by
 * shared ownership. Readers return a value with a valid flag, and may give a usable value with the
 * flag false when the item had to be converted from another kind. whole_document_size walks the
 * same bytes strictly and builds nothing, while parse is lenient and keeps what it has read up to
 * the first item it cannot place.
 */
#include "files/binvalue.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <type_traits>

#include "files/string_cast.h"
#include "platform/text.h"

namespace orvik::binvalue {

// The block test is a shortcut for two handles on one string. strcmp stops at the first zero, so
// text after an embedded zero plays no part in equality.
bool key_equal::operator()(const shared_string_t& a, const shared_string_t& b) const noexcept {
    return a.same_block(b) || std::strcmp(a.c_str(), b.c_str()) == 0;
}

namespace {

// ---- raw item access -------------------------------------------------------

std::size_t remaining(const std::uint8_t* item, const std::uint8_t* end) {
    // A null item and an item at or past the end both give 0, so a caller that tests for 0 may
    // read the type byte afterwards.
    return item && item < end ? static_cast<std::size_t>(end - item) : 0;
}

// The payload of an integer-like item of class 1 to 4, zero-extended; false
// when the class is wider or the bytes are not all inside.
bool read_payload(const std::uint8_t* item, const std::uint8_t* end, std::uint64_t& v, std::size_t& bytes) {
    // The type byte is read before any bounds test, so the caller must already know that at least
    // one byte is there.
    const unsigned c = class_of(*item);
    bytes = class_bytes(c);
    v = 0;
    // bytes and v are set even when this fails, so the caller finds the class's width and a zero
    // rather than uninitialised values.
    if (c > 4) return false;
    if (remaining(item, end) < 1 + bytes) return false;
    // The payload is least significant byte first: the bytes 34 12 give 0x1234. Assembling it byte
    // by byte also makes the item's alignment and the host's byte order irrelevant.
    for (std::size_t i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(item[1 + i]) << (8 * i);
    return true;
}

std::int64_t sign_extend(std::uint64_t v, std::size_t bytes) {
    // A width of 0 would need a shift by 64, which is undefined, and 8 bytes already fill the
    // result.
    if (bytes == 0 || bytes >= 8) return static_cast<std::int64_t>(v);
    const unsigned shift = static_cast<unsigned>(64 - 8 * bytes);
    // Moves the payload's top bit up to bit 63 and lets the signed shift copy it back down. One
    // byte 0xFE has a shift of 56 and becomes -2.
    return static_cast<std::int64_t>(v << shift) >> shift;
}

// The length field of a string or binary item, as to_uint32 reads it in
// raw mode (a class 4 field from its low four bytes).
read_t<std::uint32_t> length_field(const std::uint8_t* item, const std::uint8_t* end) {
    if (remaining(item, end) == 0) return {};
    std::uint64_t v;
    std::size_t bytes;
    // Class 0 has no length field at all and stands for an empty string or binary, which is a
    // valid length of 0.
    if (class_of(*item) == 0) return {0, true};
    if (!read_payload(item, end, v, bytes)) return {};
    return {static_cast<std::uint32_t>(v), true};
}

// The shared-table entry an item refers to.
read_t<shared_string_t> shared_entry(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table) {
    // Class 0 carries no payload and refers to entry 0, so the index keeps this starting value.
    std::uint64_t index = 0;
    std::size_t bytes = 0;
    if (class_of(*item) != 0) {
        if (!read_payload(item, end, index, bytes)) return {};
    }
    // Without a table every reference fails, and so does an index equal to the table's size.
    if (!table || index >= table->size()) return {};
    return {(*table)[static_cast<std::size_t>(index)], true};
}

// ---- numbers from text -----------------------------------------------------

struct decimal_t {
    bool negative = false;
    std::uint64_t magnitude = 0;
    bool overflow = false;  // more than 64 bits
};

// Leading white space and a sign, then digits up to the first other character.
decimal_t parse_decimal(std::string_view s) {
    decimal_t d;
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    // One sign at most is taken. In "+-5" the digit loop stops at once on the minus, and the
    // result is 0.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(s[i] - '0');
        // Tests before multiplying, so the product cannot wrap. With 1844674407370955161 read so
        // far, a 5 still fits and gives exactly the 64-bit maximum, while a 6 has the bound
        // 1844674407370955160 and overflows.
        if (d.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            d.overflow = true;
            // Pinning the magnitude at the maximum makes the test above succeed for the remaining
            // digits too, so they are consumed without changing the result.
            d.magnitude = std::numeric_limits<std::uint64_t>::max();
        } else if (!d.overflow) {
            d.magnitude = d.magnitude * 10 + digit;
        }
    }
    return d;
}

// strtol-like: out of range saturates at the type's limits; unsigned types
// take a negative number by negation, as the runtime library does.
template <typename T>
T from_decimal(const decimal_t& d) {
    using U = std::make_unsigned_t<T>;
    const auto umax = static_cast<std::uint64_t>(std::numeric_limits<U>::max());
    if constexpr (std::is_signed_v<T>) {
        const auto limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
        if (d.negative) {
            // The negative range reaches one further than the positive one: for 32 bits,
            // 2147483648 equals limit + 1 and is still exact, 2147483649 saturates.
            if (d.overflow || d.magnitude > limit + 1) return std::numeric_limits<T>::min();
            // The negation is done in the unsigned type, because negating the magnitude of the
            // smallest value would overflow the signed type.
            return static_cast<T>(static_cast<U>(0) - static_cast<U>(d.magnitude));
        }
        if (d.overflow || d.magnitude > limit) return std::numeric_limits<T>::max();
        return static_cast<T>(d.magnitude);
    } else {
        // The range test looks at the magnitude alone and comes before the sign. For 32 bits "-1"
        // gives 4294967295 by negation, and "-4294967296" is out of range and gives the maximum as
        // well.
        if (d.overflow || d.magnitude > umax) return std::numeric_limits<T>::max();
        return d.negative ? static_cast<T>(static_cast<T>(0) - static_cast<T>(d.magnitude)) : static_cast<T>(d.magnitude);
    }
}

double text_to_double(const shared_string_t& s) {
    // The "C" rules whatever the process locale: a data file's decimal
    // point is always '.'.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // The locale object is created once, on first use, and kept for the life of the process.
    // Reading stops at the first character that is not part of a number, so "1,5" gives 1 and text
    // without a leading number gives 0.
    return strtod_l(s.c_str(), nullptr, c_locale);
}

// Truncation toward zero; a value beyond the type saturates, not-a-number
// gives 0, and a negative value read as unsigned wraps as its 64-bit integer.
template <typename T>
T float_to(double d) {
    if (std::isnan(d)) return 0;
    // Truncating first lets -0.5 become negative zero, which is not below 0 and so reads as 0 for
    // unsigned types instead of taking the wrapping path.
    d = std::trunc(d);
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(d);
    } else if constexpr (std::is_signed_v<T>) {
        // The limits are tested before the cast because casting an out-of-range double to an
        // integer is undefined. The 64-bit maximum rounds up to 2^63 as a double, so the
        // comparison below must include equality.
        if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
        if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
        return static_cast<T>(d);
    } else {
        // Goes through the signed 64-bit reading and then narrows: -1.0 read as a 32-bit unsigned
        // number gives 4294967295.
        if (d < 0) return static_cast<T>(float_to<std::int64_t>(d));
        if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
        return static_cast<T>(d);
    }
}

// The one rule of every number reader.
template <typename T>
read_t<T> read_number(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table) {
    // Every later step reads the type byte, so an absent item has to leave here.
    if (remaining(item, end) == 0) return {};
    const unsigned kind = kind_of(*item);
    switch (kind) {
        case k_string:
        case k_shared: {
            // to_text calls back into read_number for numeric kinds, but not for these two, so the
            // mutual calls end here. Its valid flag is dropped, because a number taken from text
            // is reported as not valid in any case.
            const auto text = to_text(item, end, table).value;
            if constexpr (std::is_floating_point_v<T>) {
                return {static_cast<T>(text_to_double(text)), false};
            } else if constexpr (sizeof(T) < 4) {
                // Narrow types are parsed as 32-bit numbers and then cut, so they wrap where wider
                // types saturate: "70000" read as 16 bits gives 4464, not 32767.
                return {static_cast<T>(from_decimal<std::int32_t>(parse_decimal(text.view()))), false};
            } else {
                return {from_decimal<T>(parse_decimal(text.view())), false};
            }
        }
        case k_signed:
        case k_unsigned: {
            std::uint64_t v;
            std::size_t bytes;
            if (class_of(*item) == 0) return {T{}, true};
            if (!read_payload(item, end, v, bytes)) return {};
            if (kind == k_signed) {
                // The sign is extended from the payload's own width before the value is fitted to
                // T. The two bytes FE FF give -2, which a 32-bit unsigned reader returns as
                // 4294967294.
                const std::int64_t s = sign_extend(v, bytes);
                if constexpr (std::is_floating_point_v<T>)
                    return {static_cast<T>(s), true};
                else
                    return {static_cast<T>(static_cast<std::uint64_t>(s)), true};
            }
            // An integer too wide for T keeps its low bits, unlike a float item, which saturates
            // in float_to.
            return {static_cast<T>(v), true};
        }
        case k_float: {
            const unsigned c = class_of(*item);
            if (c == 0) return {T{}, true};
            // Only a 32-bit and a 64-bit float exist besides the zero of class 0. Other widths are
            // refused rather than read as some other number.
            if (c != 3 && c != 4) return {};
            std::uint64_t bits;
            std::size_t bytes;
            if (!read_payload(item, end, bits, bytes)) return {};
            double d;
            if (c == 3) {
                const auto b32 = static_cast<std::uint32_t>(bits);
                float f;
                // Copies the bit pattern instead of converting the integer's value, and avoids
                // reading a float through an integer pointer. Widening the float to double
                // afterwards is exact.
                std::memcpy(&f, &b32, 4);
                d = f;
            } else {
                std::memcpy(&d, &bits, 8);
            }
            if constexpr (std::is_floating_point_v<T>)
                return {static_cast<T>(d), true};
            else
                return {float_to<T>(d), true};
        }
        // Null, the booleans, binary data and containers have no number: the result is not valid.
        default:
            return {};
    }
}

// ---- text ------------------------------------------------------------------

std::string format_double(double d) {
    char buf[64];
    // Six significant digits in the style of printf's %g, independent of the locale: 1234567
    // becomes 1.23457e+06. The longest result is far shorter than the buffer, so the error code is
    // not consulted.
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

shared_string_t make_shared(std::string_view s) { return shared_string_t(s); }

void append_ascii(std::u16string& out, std::string_view s) {
    // The step through unsigned char keeps a byte above 0x7F from being sign-extended into a
    // 16-bit value such as 0xFFE9.
    for (char c : s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

void dump_view(std::u16string& out, const value_t& v) {
    const std::uint8_t* item = v.item();
    const std::uint8_t* end = v.end();
    if (remaining(item, end) == 0) {
        out += u"(unknown)";
        return;
    }
    const string_table_t* table = v.table().get();
    switch (kind_of(*item)) {
        case k_unknown: out += u"(unknown)"; break;
        case k_null: out += u"null"; break;
        case k_false: out += u"false"; break;
        case k_true: out += u"true"; break;
        // The valid flag is ignored for the numeric kinds, so a damaged item still produces some
        // text in a log line.
        case k_signed: append_ascii(out, std::to_string(to_int64(item, end, table).value)); break;
        case k_unsigned: append_ascii(out, std::to_string(to_uint64(item, end, table).value)); break;
        case k_float: append_ascii(out, format_double(to_double(item, end, table).value)); break;
        case k_string:
        case k_shared:
            out += u'"';
            out += platform::text::utf8_to_utf16(to_text(item, end, table).value.view());
            out += u'"';
            break;
        // A view of a container knows its type byte but has no children to list, hence the
        // question mark. to_text makes such views for array and object items.
        case k_array: out += u"(array?)"; break;
        case k_object: out += u"(object?)"; break;
        case k_binary: {
            const auto r = binary_range(item, end);
            out += u"(binary:";
            append_ascii(out, std::to_string(r.last - r.first));
            out += u')';
            break;
        }
        default: out += u"(error)"; break;
    }
}

// Teardown without recursion through the tree.
void free_containers(array_t* a, object_t* o);

}  // namespace

// ---- value_t -----------------------------------------------------------------

value_t value_t::make_array(table_ptr table) {
    value_t v;
    // The tag is set after the allocation has succeeded, so a throwing new cannot leave a value
    // tagged as an array with no array behind it.
    v.u_.array = new array_t;
    v.tag_ = tag_t::array;
    v.table_ = std::move(table);
    return v;
}

value_t value_t::make_object(table_ptr table) {
    value_t v;
    v.u_.object = new object_t;
    v.tag_ = tag_t::object;
    v.table_ = std::move(table);
    return v;
}

// Nothing is copied or checked here: item and end are borrowed, and end is the limit of the
// readable bytes, not the end of this item.
value_t value_t::make_view(const std::uint8_t* item, const std::uint8_t* end, table_ptr table) {
    value_t v;
    v.u_.item = item;
    v.end_ = end;
    v.tag_ = tag_t::view;
    v.table_ = std::move(table);
    return v;
}

// Containers are copied deeply, child by child, while a copied view points at the same bytes as
// the original. The string table is shared.
value_t::value_t(const value_t& other) : tag_(other.tag_), end_(other.end_), table_(other.table_) {
    switch (tag_) {
        case tag_t::array: u_.array = new array_t(*other.u_.array); break;
        case tag_t::object: u_.object = new object_t(*other.u_.object); break;
        case tag_t::view: u_.item = other.u_.item; break;
        case tag_t::empty: u_.item = nullptr; break;
    }
}

// The container's heap address passes to the new value unchanged, so pointers to it, such as those
// parse keeps, survive the move. The source becomes empty so that its destructor frees nothing.
value_t::value_t(value_t&& other) noexcept : tag_(other.tag_), u_(other.u_), end_(other.end_), table_(std::move(other.table_)) {
    other.tag_ = tag_t::empty;
    other.u_.item = nullptr;
    other.end_ = nullptr;
}

value_t& value_t::operator=(const value_t& other) {
    if (this != &other) {
        // The copy is complete before the old content goes. A throwing copy leaves this value
        // untouched, and assigning one of its own children works, since the child is read before
        // its parent is destroyed.
        value_t copy(other);
        *this = std::move(copy);
    }
    return *this;
}

value_t& value_t::operator=(value_t&& other) noexcept {
    if (this != &other) {
        destroy();
        tag_ = other.tag_;
        u_ = other.u_;
        end_ = other.end_;
        table_ = std::move(other.table_);
        other.tag_ = tag_t::empty;
        other.u_.item = nullptr;
        other.end_ = nullptr;
    }
    return *this;
}

value_t::~value_t() { destroy(); }

void value_t::destroy() noexcept {
    if (tag_ == tag_t::array)
        free_containers(u_.array, nullptr);
    else if (tag_ == tag_t::object)
        free_containers(nullptr, u_.object);
    // Resetting the state after the release makes a second call harmless, and lets the move
    // assignment reuse this function before it takes over new content.
    tag_ = tag_t::empty;
    u_.item = nullptr;
    end_ = nullptr;
    table_.reset();
}

namespace {

void free_containers(array_t* a, object_t* o) {
    // Children's containers are detached into a work list before their
    // parent goes, so a deep tree never recurses.
    std::vector<value_t> work;
    auto detach = [&work](value_t& child) {
        // Moving a child out leaves an empty value in its place, so the delete of the parent finds
        // no nested container to descend into.
        if (child.is_array() || child.is_object()) work.push_back(std::move(child));
    };
    if (a) {
        for (auto& child : *a) detach(child);
        delete a;
    }
    if (o) {
        for (auto& member : *o) detach(member.second);
        delete o;
    }
    while (!work.empty()) {
        // v is moved out of the list before the loops below, because detach appends to the same
        // vector and may reallocate it.
        value_t v = std::move(work.back());
        work.pop_back();
        if (auto* arr = v.array())
            for (auto& child : *arr) detach(child);
        if (auto* obj = v.object())
            for (auto& member : *obj) detach(member.second);
        // v now holds only views and empties: its own teardown is flat.
    }
}

}  // namespace

// ---- object_t ------------------------------------------------------------------

object_t::object_t(const object_t& other) : map_t(other) {
    // The base copy has new elements at new addresses, so the order list cannot be copied as it
    // is: each entry is looked up again by key and pointed at this object's own value.
    max_load_factor(1.0f);
    for (const member_t& m : other.order_) {
        const auto it = map_t::find(m.key);
        if (it != map_t::end()) order_.push_back({m.name, m.key, &it->second});
    }
}

object_t& object_t::operator=(const object_t& other) {
    if (this != &other) {
        object_t copy(other);
        *this = std::move(copy);
    }
    return *this;
}

shared_string_t object_t::key_of(const shared_string_t& utf8_name) {
    // Lookup keys are in the ANSI form, while the original UTF-8 name is kept in the order list. A
    // caller of find or remove_member has to pass the converted form, since neither converts.
    const auto text = utf8_to_ansi_shared(utf8_name);
    // Keys compare as C strings; cutting at a zero keeps hash and equality agreeing.
    return shared_string_t::from_chars(text.c_str(), static_cast<std::int32_t>(std::strlen(text.c_str())));
}

std::pair<value_t*, bool> object_t::add_member(shared_string_t utf8_name, value_t value) {
    shared_string_t key = key_of(utf8_name);
    // The first value stored under a key stays: for a repeated key neither the map nor the order
    // list changes, and the caller gets a pointer to the existing value with false. The key is
    // passed as a copy because the order list needs it below.
    auto [it, inserted] = map_t::try_emplace(key, std::move(value));
    if (inserted) {
        try {
            order_.push_back({std::move(utf8_name), std::move(key), &it->second});
        } catch (...) {
            // The map and the order list must hold the same members, so an entry that could not be
            // listed is taken out of the map again.
            map_t::erase(it);
            throw;
        }
    }
    return {&it->second, inserted};
}

value_t& object_t::set_member(shared_string_t utf8_name, value_t value) {
    // Inserts an empty value first, so a new and an existing member can both be filled through the
    // slot. In contrast to add_member the last value wins, and an existing member keeps its place
    // in the order.
    auto [slot, inserted] = add_member(utf8_name, value_t());
    *slot = std::move(value);
    if (!inserted) {
        for (member_t& m : order_) {
            // Members are matched by the address of their value. Different UTF-8 names can convert
            // to one key, so the listed name is updated to the latest spelling.
            if (m.value == slot) {
                m.name = std::move(utf8_name);
                break;
            }
        }
    }
    return *slot;
}

bool object_t::remove_member(const shared_string_t& key) {
    const auto it = map_t::find(key);
    if (it == map_t::end()) return false;
    // The list entry goes first, because it is found by the address of the map's value and would
    // hold a dangling pointer once the map entry were erased. The search is linear in the number
    // of members.
    for (auto m = order_.begin(); m != order_.end(); ++m) {
        if (m->value == &it->second) {
            order_.erase(m);
            break;
        }
    }
    map_t::erase(it);
    return true;
}

void object_t::clear_members() noexcept {
    while (!order_.empty()) {
        member_t& m = order_.front();
        m.value->clear();
        m.name = nullptr;
        // m refers to the front entry, so its key must be used before pop_front destroys it.
        // Members go in document order, oldest first.
        const auto it = map_t::find(m.key);
        order_.pop_front();
        if (it != map_t::end()) map_t::erase(it);
    }
    map_t::clear();
}

// The names and pointers returned are borrowed from this object, so they hold only until the
// members they refer to are changed or removed.
std::vector<object_t::member_ref_t> object_t::in_document_order() const {
    std::vector<member_ref_t> members;
    members.reserve(order_.size());
    for (const member_t& m : order_) members.push_back({m.name.view(), m.value});
    return members;
}

unsigned value_t::kind() const noexcept {
    switch (tag_) {
        case tag_t::array: return k_array;
        case tag_t::object: return k_object;
        // A view whose item is not before its end counts as unknown, so the type byte is not read.
        // The braces give both branches the same type.
        case tag_t::view: return u_.item < end_ ? kind_of(*u_.item) : unsigned{k_unknown};
        default: return k_unknown;
    }
}

const value_t* value_t::find(std::string_view key) const {
    // A value that is not an object and an object without the key both give null. The pointer
    // returned refers to the stored value, not to a copy.
    const object_t* o = object();
    if (!o) return nullptr;
    const auto it = o->find(shared_string_t(key));
    return it == o->end() ? nullptr : &it->second;
}

// The member readers serve views alone: containers and empty values give the default result, which
// is not valid. The namespace has to be spelled out because the member function hides the free
// function of the same name.
read_t<bool> value_t::to_bool() const { return is_view() ? binvalue::to_bool(u_.item, end_, table_.get()) : read_t<bool>{}; }
read_t<std::int16_t> value_t::to_int16() const {
    return is_view() ? binvalue::to_int16(u_.item, end_, table_.get()) : read_t<std::int16_t>{};
}
read_t<std::int32_t> value_t::to_int32() const {
    return is_view() ? binvalue::to_int32(u_.item, end_, table_.get()) : read_t<std::int32_t>{};
}
read_t<std::uint32_t> value_t::to_uint32() const {
    return is_view() ? binvalue::to_uint32(u_.item, end_, table_.get()) : read_t<std::uint32_t>{};
}
read_t<std::int64_t> value_t::to_int64() const {
    return is_view() ? binvalue::to_int64(u_.item, end_, table_.get()) : read_t<std::int64_t>{};
}
read_t<std::uint64_t> value_t::to_uint64() const {
    return is_view() ? binvalue::to_uint64(u_.item, end_, table_.get()) : read_t<std::uint64_t>{};
}
read_t<float> value_t::to_float() const { return is_view() ? binvalue::to_float(u_.item, end_, table_.get()) : read_t<float>{}; }
read_t<double> value_t::to_double() const {
    return is_view() ? binvalue::to_double(u_.item, end_, table_.get()) : read_t<double>{};
}
read_t<shared_string_t> value_t::to_text() const {
    return is_view() ? binvalue::to_text(u_.item, end_, table_.get()) : read_t<shared_string_t>{};
}
std::pair<const std::uint8_t*, const std::uint8_t*> value_t::binary_bytes() const {
    // Two null pointers mean that there is no readable binary item. An empty binary item instead
    // gives two equal pointers that are not null, so the two cases can be told apart.
    if (!is_view()) return {nullptr, nullptr};
    const auto r = binary_range(u_.item, end_);
    if (!r.valid) return {nullptr, nullptr};
    return {r.first, r.last};
}

// ---- readers -------------------------------------------------------------------

read_t<std::int16_t> to_int16(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table) {
    return read_number<std::int16_t>(item, end, table);
}
read_t<std::int32_t> to_int32(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table) {
    return read_number<std::int32_t>(item, end, table);
}
read_t<std::uint32_t> to_uint32(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table, bool raw) {
    // For the string "42" the raw reading gives its length, 2, and the ordinary one the number 42,
    // marked not valid. The remaining test must come first, since kind_of reads the byte.
    if (raw && remaining(item, end) != 0 && (kind_of(*item) == k_string || kind_of(*item) == k_binary)) return length_field(item, end);
    return read_number<std::uint32_t>(item, end, table);
}
read_t<std::int64_t> to_int64(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table) {
    return read_number<std::int64_t>(item, end, table);
}
read_t<std::uint64_t> to_uint64(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table) {
    return read_number<std::uint64_t>(item, end, table);
}
read_t<float> to_float(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table) {
    return read_number<float>(item, end, table);
}
read_t<double> to_double(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table) {
    return read_number<double>(item, end, table);
}

read_t<bool> to_bool(const std::uint8_t* item, const std::uint8_t* end, const string_table_t*) {
    if (remaining(item, end) == 0) return {};
    switch (kind_of(*item)) {
        case k_false: return {false, true};
        case k_true: return {true, true};
        case k_signed:
        case k_unsigned: {
            if (class_of(*item) == 0) return {false, true};
            std::uint64_t v;
            std::size_t bytes;
            if (!read_payload(item, end, v, bytes)) return {};
            return {v != 0, true};
        }
        case k_float: {
            if (class_of(*item) == 0) return {false, true};
            // A float item does not refer to the string table, so none is passed on.
            const auto d = read_number<double>(item, end, nullptr);
            if (!d.valid) return {};
            // Not-a-number counts as true, although float_to turns it into the integer 0.
            return {d.value != 0.0 || std::isnan(d.value), true};
        }
        case k_string:
        // The test is whether a length field is present, not what the text says: the string "0"
        // gives true. The flag is false because the item is not a boolean.
        case k_binary: return {class_of(*item) != 0, false};
        case k_shared: return {true, false};
        default: return {};
    }
}

read_t<shared_string_t> to_text(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table) {
    if (remaining(item, end) == 0) return {};
    const unsigned c = class_of(*item);
    switch (kind_of(*item)) {
        case k_null: return {shared_string_t("null"), true};
        case k_false: return {shared_string_t("false"), true};
        case k_true: return {shared_string_t("true"), true};
        case k_signed: {
            if (c == 0) return {shared_string_t("0"), true};
            const auto v = read_number<std::int64_t>(item, end, table);
            if (!v.valid) return {};
            return {make_shared(std::to_string(v.value)), true};
        }
        case k_unsigned: {
            if (c == 0) return {shared_string_t("0"), true};
            const auto v = read_number<std::uint64_t>(item, end, table);
            if (!v.valid) return {};
            return {make_shared(std::to_string(v.value)), true};
        }
        case k_float: {
            if (c == 0) return {shared_string_t("0"), true};
            const auto v = read_number<double>(item, end, table);
            if (!v.valid) return {};
            return {make_shared(format_double(v.value)), true};
        }
        case k_string: {
            if (c == 0) return {shared_string_t(), true};
            const auto len = length_field(item, end);
            const std::size_t head = 1 + class_bytes(c);
            // A valid length field means the header lies inside the range, so the subtraction
            // cannot wrap. Comparing lengths also avoids forming a pointer past the buffer. For
            // "hi" with a one-byte length, 4 bytes remain, the header takes 2, and the 2 left
            // match the length.
            if (!len.valid || remaining(item, end) - head < len.value) return {};
            return {shared_string_t(std::string_view(reinterpret_cast<const char*>(item + head), len.value)), true};
        }
        case k_binary: {
            const auto r = binary_range(item, end);
            // The bytes themselves are not converted. The text names their count and is marked not
            // valid, since it is a description rather than the content.
            return {make_shared("binary(size:" + std::to_string(r.last - r.first) + ")"), false};
        }
        case k_shared: return shared_entry(item, end, table);
        case k_array:
        case k_object: {
            // The view is made without a table because dump does not need one for a container
            // item: the text is "(array?)" or "(object?)".
            const auto text = dump(value_t::make_view(item, end, nullptr));
            return {make_shared(platform::text::utf16_to_utf8(text)), false};
        }
        default: return {shared_string_t("unknown"), false};
    }
}

read_t<shared_string_t> to_narrow_text(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table) {
    auto t = to_text(item, end, table);
    // The text is converted even when it is marked not valid, so a description or a placeholder
    // reaches the caller along with the false flag.
    return {utf8_to_ansi_shared(t.value), t.valid};
}

read_t<shared_wstring_t> to_wide_text(const std::uint8_t* item, const std::uint8_t* end, const string_table_t* table) {
    auto t = to_text(item, end, table);
    const std::u16string wide = platform::text::utf8_to_utf16(t.value.view());
    return {shared_wstring_t(std::u16string_view(wide)), t.valid};
}

binary_range_t binary_range(const std::uint8_t* item, const std::uint8_t* end) {
    if (remaining(item, end) == 0 || kind_of(*item) != k_binary) return {};
    const unsigned c = class_of(*item);
    // With no length field the empty range starts just after the type byte.
    if (c == 0) return {item + 1, item + 1, true};
    const auto len = length_field(item, end);
    const std::size_t head = 1 + class_bytes(c);
    if (!len.valid || remaining(item, end) - head < len.value) return {};
    return {item + head, item + head + len.value, true};
}

// ---- structure -------------------------------------------------------------------

void skip(const std::uint8_t*& pos, const std::uint8_t* end) {
    // At the end already, or with a null position, pos stays as it is.
    const std::size_t left = remaining(pos, end);
    if (left == 0) return;
    const unsigned kind = kind_of(*pos);
    std::uint64_t size = 1 + class_bytes(class_of(*pos));
    // A string of 300 bytes with a two-byte length field takes 1 + 2 + 300 = 303 bytes. A
    // container has no such length, so its contents are not skipped, just its own header.
    if (kind == k_string || kind == k_binary) size += length_field(pos, end).value;
    // An item that claims more than is left moves pos to the end exactly, never past it. This also
    // covers a length field that is itself cut off.
    pos = size >= left ? end : pos + size;
}

namespace {

// The bytes one scalar item takes, type byte and payload, when it is a kind
// and width the format has and lies inside; 0 otherwise.
std::size_t whole_scalar_size(const std::uint8_t* item, const std::uint8_t* end, std::size_t table_size) {
    const unsigned kind = kind_of(*item);
    const unsigned c = class_of(*item);
    std::size_t size = 1 + class_bytes(c);
    switch (kind) {
        case k_null:
        case k_false:
        case k_true:
            // These kinds are complete in their type byte, so a width is an error here, although
            // the readers ignore it.
            if (c != 0) return 0;
            break;
        case k_signed:
        case k_unsigned:
            if (c > 4) return 0;
            break;
        case k_float:
            if (c != 0 && c != 3 && c != 4) return 0;
            break;
        case k_string:
        case k_binary: {
            if (c > 4) return 0;
            const read_t<std::uint32_t> len = length_field(item, end);
            if (!len.valid) return 0;
            size += len.value;
            break;
        }
        case k_shared: {
            std::uint64_t index = 0;
            std::size_t bytes = 0;
            // Class 0 refers to entry 0 and is refused when the table is empty. Wider indexes must
            // be readable and lie inside the table.
            if (c > 3 || (c != 0 && !read_payload(item, end, index, bytes)) || index >= table_size) return 0;
            break;
        }
        default: return 0;
    }
    // The numeric kinds have had just their width checked so far. This comparison ensures that
    // their payload lies inside, and for strings and binary data the content too.
    return size <= remaining(item, end) ? size : 0;
}

}  // namespace

std::size_t whole_document_size(const std::uint8_t* begin, const std::uint8_t* end) {
    if (remaining(begin, end) == 0) return 0;
    const std::uint8_t* pos = begin;
    std::size_t table_size = 0;
    if (*pos == 0x00) {
        // Each entry is a length byte followed by that many bytes, and a zero length ends the
        // table. The bytes 00 02 68 69 00 hold one entry of two bytes, and the root starts at the
        // sixth byte.
        for (++pos;; pos += 1 + *pos, ++table_size) {
            if (pos >= end) return 0;
            if (*pos == 0) break;
            if (remaining(pos, end) - 1 < *pos) return 0;
        }
        ++pos;
    }
    // The open containers: whether each is an object, and whether an
    // object's key still waits for its value.
    struct open_t {
        bool object;
        bool key_read;
    };
    std::vector<open_t> open;
    while (pos < end) {
        // An end byte with a kind in its low bits is also the next item's
        // type byte, whose kind and width read the same with bit 7 set.
        const std::uint8_t type = *pos;
        if (ends_container(type)) {
            // A close with nothing open, or between an object's key and its value, makes the
            // document malformed.
            if (open.empty() || (open.back().object && open.back().key_read)) return 0;
            open.pop_back();
            // The root must be closed by a plain 0x80, since no item may follow it. The size
            // counts from begin, string table included, and bytes after the root are not examined.
            if (open.empty()) return type == 0x80 ? static_cast<std::size_t>(pos + 1 - begin) : 0;
            if (kind_of(type) == 0) {
                // A byte with no kind but with width bits set is neither a plain end nor an item.
                if (type != 0x80) return 0;
                ++pos;
                continue;
            }
        }
        const unsigned kind = kind_of(type);
        if (kind == k_array || kind == k_object) {
            if (class_of(type) != 0 || open.size() >= max_depth) return 0;
            if (!open.empty()) {
                open_t& top = open.back();
                if (top.object && !top.key_read) return 0;  // a container as a key
                // The container being opened is the value for the waiting key, so after its close
                // the object expects a key again. In an array the flag is false already.
                top.key_read = false;
            }
            open.push_back({kind == k_object, false});
            ++pos;
            continue;
        }
        if (open.empty()) return 0;  // a scalar root
        const std::size_t size = whole_scalar_size(pos, end, table_size);
        if (size == 0) return 0;
        // In an object scalars alternate: the first is taken as a key and sets the flag, the next
        // is its value and clears it.
        if (open.back().object) open.back().key_read = !open.back().key_read;
        pos += size;
    }
    return 0;  // the root was never closed
}

table_ptr read_string_table(const std::uint8_t*& pos, const std::uint8_t* end) {
    // No leading zero byte means no table: null is returned and pos stays on the root item.
    if (remaining(pos, end) == 0 || *pos != 0x00) return nullptr;
    auto table = std::make_shared<string_table_t>();
    ++pos;
    while (pos < end) {
        const std::size_t n = *pos;
        if (n == 0) break;
        if (remaining(pos, end) - 1 < n) {
            // The entries read so far are kept, and with pos at the end parse finds no root and
            // returns an empty value.
            pos = end;  // an entry that runs past the end ends the table
            return table;
        }
        table->push_back(shared_string_t::from_chars(reinterpret_cast<const char*>(pos + 1), static_cast<std::int32_t>(n)));
        pos += n + 1;
    }
    // Steps over the zero that ended the table, if the data did not run out first.
    if (pos < end) ++pos;
    return table;
}

value_t parse(const std::uint8_t*& pos, const std::uint8_t* end) {
    table_ptr table = read_string_table(pos, end);
    if (remaining(pos, end) == 0) return {};

    // An open container; neither pointer set stands for a scalar that a
    // repeated key of a container met: its first item ends the parse.
    struct open_t {
        array_t* array;
        object_t* object;
    };
    // The stack holds pointers to the heap containers, not to the value_t that owns them. Those
    // values may move when a parent array grows, while the containers stay where they are.
    std::vector<open_t> open;
    value_t result;

    auto push_container = [&open](value_t& v) {
        open.push_back({v.array(), v.object()});
    };

    while (pos < end) {
        const std::uint8_t b = *pos;
        if (ends_container(b)) {
            // An end byte with nothing open stops the parse, and pos stays on it.
            if (open.empty()) break;
            open.pop_back();
            if (open.empty()) {
                ++pos;
                break;
            }
            if (kind_of(b) == 0) {
                ++pos;
                continue;
            }
            // Otherwise b is also the type byte of the next item.
        }

        object_t* in_object = nullptr;
        array_t* in_array = nullptr;
        if (!open.empty()) {
            const open_t top = open.back();
            if (!top.array && !top.object) break;
            in_object = top.object;
            in_array = top.array;
        }
        shared_string_t name;
        if (in_object) {
            // A key may be of any kind that has a text form: the integer 5 becomes the name "5".
            // The valid flag is not consulted.
            name = to_text(pos, end, table.get()).value;
            skip(pos, end);
            if (pos >= end) break;
        }

        const unsigned kind = kind_of(*pos);
        if (kind == k_array || kind == k_object) {
            // Nesting beyond the limit ends the parse, and the tree built so far is returned.
            if (open.size() >= max_depth) break;
            value_t container = kind == k_array ? value_t::make_array(table) : value_t::make_object(table);
            if (in_object) {
                auto [member, inserted] = in_object->add_member(std::move(name), std::move(container));
                // A repeated key whose first value is a container adds to that container, so "a"
                // given as [1] and then as [2] ends up as [1,2]. If the first value is a scalar,
                // it stays, and the marker pushed below lets an empty container close normally but
                // stops at any item in it.
                if (inserted || member->is_array() || member->is_object())
                    push_container(*member);
                else
                    open.push_back({nullptr, nullptr});
            } else if (in_array) {
                // The pointer is taken from the stored element after the push, because the local
                // container has been moved from.
                in_array->push_back(std::move(container));
                push_container(in_array->back());
            } else {
                if (!result.is_empty()) break;
                result = std::move(container);
                push_container(result);
            }
            // Just the type byte is passed, so the next round reads the container's first item or
            // its end.
            ++pos;
        } else {
            if (in_object)
                (void)in_object->add_member(std::move(name), value_t::make_view(pos, end, table));
            else if (in_array)
                in_array->push_back(value_t::make_view(pos, end, table));
            else
                break;  // a scalar root
            // The item was stored as a view without being decoded, so its size is worked out here.
            // A cut-off item moves pos to the end and finishes the loop.
            skip(pos, end);
        }
    }
    // Containers still open when the data ran out or the parse stopped are returned with the
    // children they have.
    return result;
}

// ---- text for log lines ---------------------------------------------------------

void dump(const value_t& value, std::u16string& out) {
    if (value.is_empty()) {
        out += u"(empty)";
    } else if (value.is_array()) {
        out += u'[';
        bool first = true;
        for (const auto& child : *value.array()) {
            if (!first) out += u',';
            first = false;
            dump(child, out);
        }
        out += u']';
    } else if (value.is_object()) {
        out += u'{';
        bool first = true;
        // This goes through the map itself, so members appear in the map's order, not in that of
        // the document, which in_document_order gives. The names printed are the converted keys.
        for (const auto& [key, child] : *value.object()) {
            if (!first) out += u',';
            first = false;
            out += u'"';
            write_name(out, key);
            out += u"\":";
            dump(child, out);
        }
        out += u'}';
    } else {
        dump_view(out, value);
    }
}

std::u16string dump(const value_t& value) {
    std::u16string out;
    dump(value, out);
    return out;
}

void kind_text(std::u16string& out, const std::uint8_t* item) {
    // The table is indexed by the kind's number, so its order must follow the kind values. A kind
    // beyond the table is printed by number.
    static const char16_t* const names[] = {u"unknown", u"null",   u"false", u"true",  u"signed", u"unsigned",
                                            u"float",   u"string", u"array", u"object", u"binary", u"shared"};
    if (!item) return;
    const unsigned kind = kind_of(*item);
    out += u'(';
    if (kind < std::size(names)) {
        out += names[kind];
    } else {
        out += u"kind(";
        append_ascii(out, std::to_string(kind));
        out += u')';
    }
    out += u',';
    // For a string or binary item this is the width of its length field, not the length of its
    // content. A two-byte signed item that also closes a container reads "(signed,2,end)".
    append_ascii(out, std::to_string(class_bytes(class_of(*item))));
    if (ends_container(*item)) out += u",end";
    out += u')';
}

void write_name(std::u16string& out, const shared_string_t& key) {
    // A null key adds nothing, so in dump it appears as an empty pair of quotes.
    if (key.is_null()) return;
    const shared_wstring_t wide = string_cast(key);
    out.append(wide.view());
}

namespace {

void put(std::basic_ostream<char16_t>& out, const std::u16string& text) {
    // Writing by length passes embedded zeros through, and as unformatted output it ignores the
    // stream's field width and padding.
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

void dump(const value_t& value, std::basic_ostream<char16_t>& out) { put(out, dump(value)); }

void kind_text(std::basic_ostream<char16_t>& out, const std::uint8_t* item) {
    std::u16string text;
    kind_text(text, item);
    put(out, text);
}

void write_name(std::basic_ostream<char16_t>& out, const shared_string_t& key) {
    std::u16string text;
    write_name(text, key);
    put(out, text);
}

// These share the rules of the item readers for text: "12abc" gives 12, "abc" gives 0,
// out-of-range numbers saturate, and "-1" read as unsigned gives 4294967295.
std::int32_t text_to_int32(std::string_view text) { return from_decimal<std::int32_t>(parse_decimal(text)); }
std::int64_t text_to_int64(std::string_view text) { return from_decimal<std::int64_t>(parse_decimal(text)); }
std::uint32_t text_to_uint32(std::string_view text) { return from_decimal<std::uint32_t>(parse_decimal(text)); }

}  // namespace orvik::binvalue

namespace orvik {

file_data_t LoadFile(const char16_t* name, std::uint32_t limit) {
    // The resolved path is held in a local so that what path() returns stays usable throughout the
    // load. The limit is handed on unchanged.
    const FilePath resolved = ResolveLocalizedPath(name);
    return LoadFileData(resolved.path(), limit);
}

}  // namespace orvik
