// Reference-counted immutable strings, narrow and wide: one malloc'd block
// each {count, length, cached hash, characters, terminator, spare}; the null
// pointer is the empty string, so empty names cost nothing. The narrow one is
// the key type of the tagged value documents.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>

namespace orvik {

namespace detail {

// Common part of both widths. The block layout is fixed: 12 bytes of header,
// the characters, a terminator and 4 spare bytes.
template <typename C>
class shared_chars_t {
public:
    using char_type = C;
    using view_type = std::basic_string_view<C>;

    shared_chars_t() noexcept = default;
    shared_chars_t(std::nullptr_t) noexcept {}
    // Counts to the terminator; "" and a null pointer give null.
    shared_chars_t(const C* s);
    explicit shared_chars_t(view_type s);
    shared_chars_t(const shared_chars_t& other) noexcept;
    shared_chars_t(shared_chars_t&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    shared_chars_t& operator=(const shared_chars_t& other) noexcept;
    shared_chars_t& operator=(shared_chars_t&& other) noexcept;
    ~shared_chars_t() { release(); }

    bool empty() const noexcept { return block_ == nullptr; }
    bool is_null() const noexcept { return block_ == nullptr; }
    std::int32_t length() const noexcept { return block_ ? block_->length : 0; }
    // Never null: the empty string gives "".
    const C* c_str() const noexcept;
    view_type view() const noexcept { return view_type(c_str(), static_cast<std::size_t>(length())); }
    // Writable characters; only for a value just made by allocate and not yet shared.
    C* data() noexcept;
    // The block's reference count (0 for null); for diagnostics and tests.
    std::int32_t use_count() const noexcept;
    // Two values are the same block (both null counts as the same).
    bool same_block(const shared_chars_t& other) const noexcept { return block_ == other.block_; }

    friend bool operator==(const shared_chars_t& a, const shared_chars_t& b) noexcept {
        return a.block_ == b.block_ || a.view() == b.view();
    }

    // Block size in bytes for a length.
    static std::size_t block_size(std::int32_t length) noexcept {
        return 12 + (static_cast<std::size_t>(length) + 1) * sizeof(C) + 4;
    }

protected:
    struct block_t {
        std::atomic<std::int32_t> count;
        std::int32_t length;
        std::atomic<std::uint32_t> hash;  // 0 = not computed
    };
    static_assert(sizeof(block_t) == 12);

    static block_t* allocate_block(std::int32_t length);
    // The shared bodies of the derived classes' from_chars and allocate.
    template <typename S>
    static S make_from_chars(const C* s, std::int32_t length) {
        if (!s) return S();
        if (length < 0) return S(s);
        return S(view_type(s, static_cast<std::size_t>(length)));
    }
    template <typename S>
    static S make_allocated(std::int32_t length) {
        S s;
        s.block_ = allocate_block(length);
        return s;
    }
    static C* chars_of(block_t* b) noexcept { return reinterpret_cast<C*>(reinterpret_cast<unsigned char*>(b) + 12); }
    void assign_block(block_t* b) noexcept;
    void release() noexcept;

    block_t* block_ = nullptr;
};

extern template class shared_chars_t<char>;
extern template class shared_chars_t<char16_t>;

}  // namespace detail

class shared_string_t : public detail::shared_chars_t<char> {
public:
    using detail::shared_chars_t<char>::shared_chars_t;

    // A pointer and a length; -1 runs up to the terminator; a null pointer
    // or length 0 gives null.
    static shared_string_t from_chars(const char* s, std::int32_t length) {
        return make_from_chars<shared_string_t>(s, length);
    }
    // A block of the length with its characters left to the caller
    // (terminated); length 0 gives null.
    static shared_string_t allocate(std::int32_t length) { return make_allocated<shared_string_t>(length); }

    friend std::uint32_t sampled_hash(const shared_string_t& s) noexcept;
};

class shared_wstring_t : public detail::shared_chars_t<char16_t> {
public:
    using detail::shared_chars_t<char16_t>::shared_chars_t;

    static shared_wstring_t from_chars(const char16_t* s, std::int32_t length) {
        return make_from_chars<shared_wstring_t>(s, length);
    }
    static shared_wstring_t allocate(std::int32_t length) { return make_allocated<shared_wstring_t>(length); }

    // Replaces this value by an upper-case copy in the current locale;
    // other holders of the old block keep the old characters.
    void to_upper();

    // Sets target to a followed by b: a new string when both have text, a
    // shared reference to the one with text when the other is empty, null
    // when both are empty. target may be a or b.
    static void append(shared_wstring_t& target, const shared_wstring_t& a, const shared_wstring_t& b);

    // UTF-8 bytes [first, last) as a new string; ill-formed sequences become
    // U+FFFD. An empty range (or a null first) gives null. A range longer
    // than a signed 32-bit count throws std::length_error before anything is
    // read; last before first is a caller's error (std::invalid_argument).
    static shared_wstring_t from_utf8(const char* first, const char* last);

    // The same UTF-16 units; a null string is the empty string.
    static bool equals(const shared_wstring_t& a, const shared_wstring_t& b) noexcept {
        return a.view() == b.view();
    }
};

// Writes the characters to a wide stream; a null string writes nothing.
std::basic_ostream<char16_t>& write_shared_wstring(std::basic_ostream<char16_t>& stream, const shared_wstring_t& s);

// A new string of two (pointer, length) texts: a length of -1 (any negative
// length) counts up to the terminator and a null pointer counts as empty.
// Both empty gives null; a sum past the block's length limit throws
// std::bad_alloc.
shared_wstring_t concat_counted_wstring(const char16_t* a, std::int32_t a_length, const char16_t* b,
                                        std::int32_t b_length);

// FNV-1 over about ten sampled bytes, cached in the block; a null value
// gives the offset basis 2166136261 and a computed 0 becomes 1.
std::uint32_t sampled_hash(const shared_string_t& s) noexcept;

}  // namespace orvik
