/*
 * Builds a tagged binary document in memory: items go to one buffer and, with interning on, short
 * strings go to a separate table. The put calls settle a width class from the value, then write
 * the type byte and after it the payload, lowest byte first. finish sets the table before the
 * items and empties both, so interned indexes count from 0 again in the next document.
 */
#include "files/binvalue_writer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "files/binvalue.h"

namespace orvik::binvalue {

namespace {

constexpr std::size_t max_document = 0x7FFFFFFF;
constexpr std::size_t table_reserve = 4096;

}  // namespace

// One signed byte stops at 127, so 200 takes class 2 here but class 1 in unsigned_class. Zero is
// class 0 and has no payload.
unsigned signed_class(std::int64_t v) {
    if (v == 0) return 0;
    if (v >= -128 && v <= 127) return 1;
    if (v >= -32768 && v <= 32767) return 2;
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) return 3;
    return 4;
}

unsigned unsigned_class(std::uint64_t v) {
    if (v == 0) return 0;
    if (v <= 0xFF) return 1;
    if (v <= 0xFFFF) return 2;
    if (v <= 0xFFFFFFFFu) return 3;
    return 4;
}

writer_t::writer_t(bool intern) : state_(std::make_shared<state_t>()) {
    state_->intern = intern;
    if (intern) {
        state_->strings.rehash(8);
        state_->strings.max_load_factor(1.0f);
    }
}

void writer_t::append(const void* bytes, std::size_t n) {
    auto& out = state_->output;
    // Comparing with the room left avoids overflow in a sum; the buffer grows only through here,
    // so the subtraction cannot wrap.
    if (n > max_document - out.size()) throw std::length_error("binvalue::writer_t: document too large");
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    out.insert(out.end(), b, b + n);
}

void writer_t::put_type(unsigned kind, unsigned width_class) {
    const auto byte = static_cast<std::uint8_t>(((width_class & 7u) << 4) | (kind & 15u));
    auto& s = *state_;
    // Right after end() the last byte is a plain 0x80, and the next item's type is folded into it:
    // a signed one-byte integer, 0x14, turns it into 0x94 and adds no byte of its own.
    if (s.merge) {
        s.output.back() = static_cast<std::uint8_t>(0x80u | byte);
        s.merge = false;
    } else {
        append(&byte, 1);
    }
    if ((kind == 8 || kind == 9) && width_class == 0) ++s.depth;
}

void writer_t::end() {
    const std::uint8_t byte = 0x80;
    append(&byte, 1);
    state_->merge = true;
    if (state_->depth > 0) --state_->depth;
}

void writer_t::put_payload(std::uint64_t v, unsigned width_class) {
    std::uint8_t bytes[8];
    const std::size_t n = class_bytes(width_class);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
    append(bytes, n);
}

void writer_t::put_int(std::int64_t v) {
    const unsigned c = signed_class(v);
    put_type(4, c);
    put_payload(static_cast<std::uint64_t>(v), c);
}

void writer_t::put_uint(std::uint64_t v) {
    const unsigned c = unsigned_class(v);
    put_type(5, c);
    put_payload(v, c);
}

void writer_t::put_number(double d) {
    // 2^63: the first double a 64-bit integer cannot hold.
    constexpr double two63 = 9223372036854775808.0;
    // The range test comes first because casting a real outside it, or NaN, to int64_t is
    // undefined.
    if (d >= -two63 && d < two63) {
        const auto i = static_cast<std::int64_t>(d);
        if (static_cast<double>(i) == d) {
            put_int(i);
            return;
        }
    }
    const auto f = static_cast<float>(d);
    // NaN equals nothing, itself included, so it needs its own test to take the 4-byte form. 0.5
    // survives the trip through float and takes 4 bytes; 0.1 does not and takes 8.
    if (std::isnan(d) || std::isinf(d) || static_cast<double>(f) == d) {
        put_type(6, 3);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put_payload(bits, 3);
        return;
    }
    put_type(6, 4);
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    put_payload(bits, 4);
}

void writer_t::put_string(const char* utf8, std::size_t n) {
    auto& s = *state_;
    // A table entry has a one-byte length, hence 255 at most, and a length of 0 would look like
    // the 0x00 that closes the table.
    if (s.intern && n >= 1 && n <= 255) {
        std::string key(utf8, n);
        auto it = s.strings.find(key);
        std::uint32_t index;
        if (it != s.strings.end()) {
            index = it->second;
        } else {
            index = static_cast<std::uint32_t>(s.strings.size());
            if (s.table.empty()) {
                s.table.reserve(table_reserve);
                s.table.push_back(0x00);
            }
            s.table.push_back(static_cast<std::uint8_t>(n));
            s.table.insert(s.table.end(), utf8, utf8 + n);
            s.strings.emplace(std::move(key), index);
        }
        // The first string interned has index 0 and is written as a type byte alone; index 256 is
        // the first to need two bytes.
        const unsigned c = index == 0 ? 0 : index < 0x100 ? 1 : index < 0x10000 ? 2 : 3;
        put_type(11, c);
        put_payload(index, c);
        return;
    }
    if (n == 0) {
        put_type(7, 0);
        return;
    }
    const unsigned c = unsigned_class(n);
    put_type(7, c);
    put_payload(n, c);
    append(utf8, n);
}

void writer_t::finish(std::vector<std::uint8_t>& out) {
    auto& s = *state_;
    while (s.depth > 0) end();
    if (!s.strings.empty()) {
        // The table grows outside append, so its size is checked here, with one byte for the
        // closing 0x00, before out is touched.
        if (s.table.size() + 1 > max_document - s.output.size())
            throw std::length_error("binvalue::writer_t: document too large");
        out.clear();
        out.reserve(s.table.size() + 1 + s.output.size());
        out.insert(out.end(), s.table.begin(), s.table.end());
        out.push_back(0x00);
        out.insert(out.end(), s.output.begin(), s.output.end());
        s.output.clear();
    } else {
        out = std::move(s.output);
        s.output = {};
    }
    s.strings.clear();
    s.table.clear();
    s.merge = false;
}

}  // namespace orvik::binvalue
