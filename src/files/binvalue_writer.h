// The encoder of tagged binary value documents. It always picks the most
// compact form: the smallest width for every number, an integer wherever a
// double holds one exactly, one shared copy of every short string, and end
// bytes merged into the type byte that follows them. What it writes the
// parser in binvalue.h reads back byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvik::binvalue {

class writer_t {
public:
    // With interning, every string of 1 to 255 bytes is stored once in the
    // document's string table and written as a reference to it.
    explicit writer_t(bool intern = true);

    // Appends a type byte: kind in bits 0-3, width class in bits 4-6.
    // Opening an array or object (kind 8 or 9, class 0) opens a container.
    void put_type(unsigned kind, unsigned width_class);
    // Ends the innermost open container.
    void end();

    void begin_array() { put_type(8, 0); }
    void begin_object() { put_type(9, 0); }
    void put_null() { put_type(1, 0); }
    void put_bool(bool v) { put_type(v ? 3 : 2, 0); }

    void put_int(std::int32_t v) { put_int(static_cast<std::int64_t>(v)); }
    void put_int(std::int64_t v);
    void put_uint(std::uint32_t v) { put_uint(static_cast<std::uint64_t>(v)); }
    void put_uint(std::uint64_t v);
    void put_number(double d);
    // UTF-8 bytes; object keys are written with it too.
    void put_string(const char* utf8, std::size_t n);
    void put_string(std::string_view utf8) { put_string(utf8.data(), utf8.size()); }

    // Ends every container still open, then moves the document (string
    // table, its terminator, the values) into out. The writer starts afresh.
    void finish(std::vector<std::uint8_t>& out);

    // Number of containers open right now.
    std::size_t depth() const { return state_->depth; }

private:
    struct state_t {
        std::vector<std::uint8_t> output;
        bool merge = false;  // the last byte is an end byte the next type byte may take over
        bool intern = false;
        std::unordered_map<std::string, std::uint32_t> strings;
        std::vector<std::uint8_t> table;
        std::size_t depth = 0;
    };

    void append(const void* bytes, std::size_t n);
    void put_payload(std::uint64_t v, unsigned width_class);

    std::shared_ptr<state_t> state_;
};

// The smallest width class that holds v sign-extended (0 only for 0), and
// as an unsigned number.
unsigned signed_class(std::int64_t v);
unsigned unsigned_class(std::uint64_t v);

}  // namespace orvik::binvalue
