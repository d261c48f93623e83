/*
 * Implements reference-counted text blocks for narrow and UTF-16 strings, with joining,
 * upper-casing, UTF-8 conversion and hashing on top. Empty text has no block: the constructors
 * allocate nothing for it, and readers test for a null pointer. Copies share one block through its
 * count, and the last holder to let go frees it. Upper-casing and appending build their result in
 * a separate block before the old one is released, so other holders keep the old text.
 */
#include "olib/shared_string.h"

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <new>
#include <stdexcept>

#include "platform/text.h"

namespace orvik {

namespace detail {

namespace {

template <typename C>
std::size_t count_chars(const C* s) {
    std::size_t n = 0;
    while (s[n] != C{}) ++n;
    return n;
}

// Lengths are signed 32-bit in the block; anything longer cannot be held.
std::int32_t checked_length(std::size_t n) {
    // Checked before the cast, which could otherwise turn a huge size into a negative length.
    if (n > static_cast<std::size_t>(INT32_MAX - 64)) throw std::bad_alloc();
    return static_cast<std::int32_t>(n);
}

}  // namespace

// The new block starts with a count of 1, which belongs to the caller; a length of zero or less
// gives null.
template <typename C>
typename shared_chars_t<C>::block_t* shared_chars_t<C>::allocate_block(std::int32_t length) {
    if (length <= 0) return nullptr;
    void* raw = std::malloc(block_size(length));
    if (!raw) throw std::bad_alloc();
    auto* b = ::new (raw) block_t{{1}, length, {0}};
    chars_of(b)[length] = C{};
    return b;
}

template <typename C>
shared_chars_t<C>::shared_chars_t(const C* s) {
    if (!s) return;
    const std::size_t n = count_chars(s);
    if (n == 0) return;
    block_ = allocate_block(checked_length(n));
    std::memcpy(chars_of(block_), s, n * sizeof(C));
}

template <typename C>
shared_chars_t<C>::shared_chars_t(view_type s) {
    if (s.empty()) return;
    block_ = allocate_block(checked_length(s.size()));
    std::memcpy(chars_of(block_), s.data(), s.size() * sizeof(C));
}

template <typename C>
shared_chars_t<C>::shared_chars_t(const shared_chars_t& other) noexcept : block_(other.block_) {
    if (block_) block_->count.fetch_add(1, std::memory_order_relaxed);
}

template <typename C>
shared_chars_t<C>& shared_chars_t<C>::operator=(const shared_chars_t& other) noexcept {
    // The new block is counted before the old one is released. On self-assignment with a count of
    // 1 it goes 1, 2, 1; releasing first would reach 0 and free the text.
    block_t* b = other.block_;  // other may be this very value
    if (b) b->count.fetch_add(1, std::memory_order_relaxed);
    release();
    block_ = b;
    return *this;
}

template <typename C>
shared_chars_t<C>& shared_chars_t<C>::operator=(shared_chars_t&& other) noexcept {
    // Without this test a self-move would release the text and end up empty.
    if (this != &other) {
        release();
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

template <typename C>
const C* shared_chars_t<C>::c_str() const noexcept {
    static const C empty[1] = {C{}};
    return block_ ? chars_of(block_) : empty;
}

// Writes through this pointer show in every value sharing the block, so write only to a block with
// a single holder.
template <typename C>
C* shared_chars_t<C>::data() noexcept {
    return block_ ? chars_of(block_) : nullptr;
}

template <typename C>
std::int32_t shared_chars_t<C>::use_count() const noexcept {
    return block_ ? block_->count.load(std::memory_order_relaxed) : 0;
}

// Takes over the caller's reference without raising the count.
template <typename C>
void shared_chars_t<C>::assign_block(block_t* b) noexcept {
    release();
    block_ = b;
}

template <typename C>
void shared_chars_t<C>::release() noexcept {
    if (!block_) return;
    // fetch_sub returns the count before the subtraction, so 1 means this was the last holder. The
    // acquire-release order makes the other holders' earlier accesses complete before the block is
    // freed.
    if (block_->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block_->~block_t();
        std::free(block_);
    }
    block_ = nullptr;
}

// The member templates are defined in this unit, so these instantiations supply them to other
// units.
template class shared_chars_t<char>;
template class shared_chars_t<char16_t>;

}  // namespace detail

void shared_wstring_t::to_upper() {
    if (!block_) return;
    // If this allocation throws, the value still has its old text.
    block_t* copy = allocate_block(block_->length);
    char16_t* out = chars_of(copy);
    std::memcpy(out, chars_of(block_), (static_cast<std::size_t>(block_->length) + 1) * sizeof(char16_t));
    // Units of a surrogate pair are left alone: upper-casing works on single
    // UTF-16 units, as the runtime's wide upper-casing does.
    for (std::int32_t i = 0; i <= copy->length; ++i) {
        const char16_t c = out[i];
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::wint_t u = std::towupper(static_cast<std::wint_t>(c));
        // A result that is not a single ordinary UTF-16 unit is dropped and the original unit
        // stays.
        if (u <= 0xFFFF && !(u >= 0xD800 && u <= 0xDFFF)) out[i] = static_cast<char16_t>(u);
    }
    assign_block(copy);
}

void shared_wstring_t::append(shared_wstring_t& target, const shared_wstring_t& a, const shared_wstring_t& b) {
    if (a.empty() || b.empty()) {
        // Copy first: target may be the one being shared.
        shared_wstring_t kept = a.empty() ? b : a;
        target = std::move(kept);
        return;
    }
    // The joined text is complete before the assignment releases target's block, so target may
    // also be a or b.
    target = concat_counted_wstring(a.c_str(), a.length(), b.c_str(), b.length());
}

shared_wstring_t shared_wstring_t::from_utf8(const char* first, const char* last) {
    if (!first) return {};
    // Compared as integers, since ordering pointers into different objects with < has no specified
    // result.
    const auto begin = reinterpret_cast<std::uintptr_t>(first);
    const auto end = reinterpret_cast<std::uintptr_t>(last);
    if (end < begin) throw std::invalid_argument("shared_wstring_t::from_utf8: the range ends before it starts");
    // The converter counts in a signed 32-bit int; its message is kept as
    // the log has always shown it.
    if (end - begin > static_cast<std::uintptr_t>(INT32_MAX))
        throw std::length_error(
            "string_cast_t<wchar_t,char8_t>::work_t<R> length limit is std::numeric_limits<int>::max().");
    if (end == begin) return {};
    const std::u16string wide = platform::text::utf8_to_utf16(std::string_view(first, end - begin));
    return shared_wstring_t(std::u16string_view(wide));
}

// A negative length means the text runs to its terminator; a null pointer counts as empty whatever
// its length.
shared_wstring_t concat_counted_wstring(const char16_t* a, std::int32_t a_length, const char16_t* b,
                                        std::int32_t b_length) {
    const auto counted = [](const char16_t* s, std::int32_t length) -> std::size_t {
        if (!s) return 0;
        if (length < 0) return detail::count_chars(s);
        return static_cast<std::size_t>(length);
    };
    const std::size_t na = counted(a, a_length);
    const std::size_t nb = counted(b, b_length);
    if (na + nb == 0) return {};
    shared_wstring_t out = shared_wstring_t::allocate(detail::checked_length(na + nb));
    char16_t* chars = out.data();
    if (na) std::memcpy(chars, a, na * sizeof(char16_t));
    if (nb) std::memcpy(chars + na, b, nb * sizeof(char16_t));
    return out;
}

// Hashes at most ten characters, spread over the text: length 100 gives step 11 and reads
// positions 0, 11, up to 99. Texts differing only at skipped positions therefore share a hash, and
// equality needs a full comparison.
std::uint32_t sampled_hash(const shared_string_t& s) noexcept {
    constexpr std::uint32_t basis = 2166136261u;
    constexpr std::uint32_t prime = 16777619u;
    auto* b = s.block_;
    if (!b) return basis;
    if (const std::uint32_t cached = b->hash.load(std::memory_order_relaxed)) return cached;
    const char* chars = shared_string_t::chars_of(b);
    const std::int32_t length = b->length;
    const std::int32_t step = length / 10 + 1;
    std::uint32_t h = basis;
    for (std::int32_t p = 0; p < length; p += step) {
        h *= prime;
        // The character is sign-extended, so byte 0xE9 enters as 0xFFFFFFE9 and changes the upper
        // bits too.
        h ^= static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(chars[p])));
    }
    // A stored 0 reads as not yet computed, so a real 0 becomes 1.
    if (h == 0) h = 1;
    b->hash.store(h, std::memory_order_relaxed);
    return h;
}

std::basic_ostream<char16_t>& write_shared_wstring(std::basic_ostream<char16_t>& stream, const shared_wstring_t& s) {
    // Unformatted output writes exactly length() units, embedded zeros included, and ignores the
    // stream's field width.
    if (!s.is_null()) stream.write(s.c_str(), static_cast<std::streamsize>(s.length()));
    return stream;
}

}  // namespace orvik
