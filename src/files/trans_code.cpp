/*
 * Converts text between code pages into plain buffers, writers or work buffers. A conversion
 * resolves its code page, tries the library from GetMLANG and then the system converter, and
 * reports a count without the terminator beside a result code. On top of that, the write_converted
 * functions reserve space from a writer, convert into it and then commit or discard, while the
 * view functions convert into a work buffer. A scratch string per thread carries the wide text
 * when two narrow code pages have to be bridged without the library.
 */
#include "files/trans_code.h"

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>
#include <system_error>

#include "files/work_buffer.h"

namespace TRANS_CODE {

namespace {

namespace cp = platform::codepage;
namespace err = platform::err;

// Buffers are sized in std::size_t but the converters take int. A larger buffer is used only up to
// INT_MAX, where a plain cast could give a negative capacity.
int clamp_capacity(std::size_t capacity) { return static_cast<int>(std::min<std::size_t>(capacity, INT_MAX)); }

// Two forms pass: a buffer with a capacity above 0, and null with 0, which asks only for the
// count.
bool bad_destination(const void* destination, int capacity) {
    return capacity < 0 || (destination && capacity == 0) || (!destination && capacity != 0);
}

template <typename C>
void terminate(C* destination, int count, int capacity) {
    // The range check keeps the zero inside the buffer and makes the call do nothing for a size
    // query.
    if (destination && count >= 0 && count < capacity) destination[count] = 0;
}

// Also called with s_ok for empty text: whatever the code, the outcome is a count of 0 and an
// empty, terminated destination.
template <typename C>
result_t fail(C* destination, int capacity, hr::result_t code) {
    terminate(destination, 0, capacity);
    return {0, code};
}

// The library's outcome in the layer's terms.
template <typename C>
result_t from_library(hr::result_t code, int count, C* destination, int capacity) {
    // s_false is a success code by the HRESULT rules, so it has to be caught before hr::failed,
    // which would let it through.
    if (code == hr::s_false) return fail(destination, capacity, hr::e_invalidarg);  // not available
    if (hr::failed(code)) return fail(destination, capacity, code);
    if (count < 0) return fail(destination, capacity, hr::e_fail);
    // The terminator needs a place of its own: with capacity 8 a count of 8 is refused, while 7 is
    // accepted and the zero goes to index 7.
    if (destination && count >= capacity) return fail(destination, capacity, STRSAFE_E_INSUFFICIENT_BUFFER);
    if (destination) terminate(destination, std::min(count, capacity - 1), capacity);
    return {count, hr::s_ok};
}

// The system converters' outcome in the layer's terms.
template <typename C>
result_t from_system(int count, C* destination, int capacity) {
    // Empty text is answered before any system converter runs, so a count of 0 here can only mean
    // failure.
    if (count <= 0) {
        // A failure without an error code is still a failure.
        const err::code_t code = err::last_error();
        return fail(destination, capacity, code != err::success ? hr::from_win32(code) : hr::e_fail);
    }
    if (destination && count >= capacity) return fail(destination, capacity, STRSAFE_E_INSUFFICIENT_BUFFER);
    terminate(destination, count, capacity);
    return {count, hr::s_ok};
}

// Library first; the system converter when the library is unavailable or
// fails, whose result wins when it succeeds.
template <typename C, typename Library, typename System>
result_t convert_with_fallback(const std::shared_ptr<const MLANG>& library, C* destination, int capacity,
                               Library run_library, System run_system) {
    result_t library_result;
    if (library) {
        // Goes in as the capacity and comes back as the number of characters produced.
        int count = capacity;
        const hr::result_t code = run_library(*library, count);
        library_result = from_library(code, count, destination, capacity);
        if (library_result.ok()) return library_result;
    }
    // from_system reads the last error when the count is 0; without this it could report one left
    // behind by an earlier call.
    err::set_last_error(err::success);
    const result_t system_result = from_system(run_system(), destination, capacity);
    // When both converters fail, the caller gets the library's code; the system's own failure is
    // returned only if there was no library.
    if (system_result.ok() || !library) return system_result;
    return library_result;
}

// Text to wide or wide to text into a caller's buffer.
template <typename From, typename To, typename Library>
result_t convert_one_way(cp_t code_page, const From* text, int length, mode_state_t* mode, To* destination,
                         int capacity, Library MLANG::*library_function,
                         int (*system_function)(cp_t, const From*, int, To*, int)) {
    // Null text is accepted with length 0, which is what a default string view passes.
    if (bad_destination(destination, capacity) || length < 0 || (!text && length > 0)) return {0, hr::e_invalidarg};
    if (length == 0) return fail(destination, capacity, hr::s_ok);  // empty text, terminated
    const cp_t resolved = ResolveCodePage(code_page);
    // Without a mode from the caller the state lasts for this call only, so a text split inside a
    // multi-byte sequence needs the caller to pass one mode to all its calls.
    mode_state_t own_mode = 0;
    if (!mode) mode = &own_mode;
    return convert_with_fallback(
        GetMLANG(), destination, capacity,
        [&](const MLANG& lib, int& count) {
            int source_count = length;
            return (lib.*library_function)(mode, resolved, text, &source_count, destination, &count);
        },
        [&] { return system_function(resolved, text, length, destination, capacity); });
}

std::u16string& thread_scratch() {
    // Kept for the life of the thread, so that repeated conversions need not allocate. The next
    // use on the same thread overwrites it, so its content must be consumed before then.
    thread_local std::u16string scratch(1024, u'\0');
    return scratch;
}

// The generous reserve: 4 per source character and 10 more.
std::size_t bound(int length) { return 4 * static_cast<std::size_t>(length) + 10; }

// Reserve, convert, commit; discard on every failure. convert(nullptr, 0)
// is a size query, used when the writer hands out no buffer.
template <typename C, typename Convert>
result_t write_into(Writer<C>& destination, std::size_t size, bool empty, Convert convert) {
    try {
        // Inside the try because reserving may throw; the writer is then discarded and the caller
        // sees a code, not the exception.
        const typename Writer<C>::buffer_t buffer = destination.reserve(size);
        if (!buffer.data) {
            // A writer without a buffer still learns the count through commit, which lets it
            // measure a text without storing it.
            const result_t query = empty ? result_t{} : convert(static_cast<C*>(nullptr), 0);
            if (query.ok())
                destination.commit(static_cast<std::size_t>(query.count));
            else
                destination.discard();
            return query;
        }
        // Refused here because a buffer with capacity 0 has no room even for the terminator, which
        // the empty case below writes unconditionally.
        if (buffer.capacity == 0) {
            destination.discard();
            return {0, STRSAFE_E_INSUFFICIENT_BUFFER};
        }
        if (empty) {
            buffer.data[0] = 0;
            destination.commit(0);
            return {};
        }
        const result_t r = convert(buffer.data, clamp_capacity(buffer.capacity));
        if (!r.ok()) {
            destination.discard();
            return {0, r.hr};
        }
        destination.commit(static_cast<std::size_t>(r.count));
        return r;
    } catch (...) {
        // Has to run inside the handler, because it rethrows the current exception to learn its
        // type.
        const hr::result_t code = HResultOfCurrentException();
        destination.discard();
        return {0, code};
    }
}

template <typename C>
result_t discarded(Writer<C>& destination, hr::result_t code) {
    destination.discard();
    return {0, code};
}

// The reserve is the bound, or the exact size from a query plus 2.
template <typename C, typename Convert>
result_t write_sized(Writer<C>& destination, int length, bool accept_bound, Convert convert) {
    std::size_t size = 2;
    if (length > 0 && accept_bound) {
        // One conversion with a generous reserve: a length of 100 asks for 410 characters.
        size = bound(length);
    } else if (length > 0) {
        // Costs a second conversion but reserves closely: a count of 5 asks for 7, where the bound
        // for a source length of 5 would be 30.
        const result_t query = convert(static_cast<C*>(nullptr), 0);
        if (!query.ok()) return discarded(destination, query.hr);
        size = static_cast<std::size_t>(query.count) + 2;
    }
    return write_into(destination, size, length == 0, convert);
}

}  // namespace

hr::result_t HResultOfCurrentException() noexcept {
    try {
        // Rethrows the exception being handled so that the clauses below can sort it. Called with
        // none in flight, this ends the program through std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        return hr::e_outofmemory;
    } catch (const std::invalid_argument&) {
        return hr::e_invalidarg;
    } catch (const std::length_error&) {
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    } catch (const std::out_of_range&) {
        return hr::e_bounds;
    } catch (const std::system_error& e) {
        const int value = e.code().value();
        // Values of these two categories are treated as errno numbers and translated; values of
        // other categories are passed on as system error codes directly.
        if (e.code().category() == std::system_category() || e.code().category() == std::generic_category())
            return hr::from_win32(err::from_errno(value));
        return hr::from_win32(static_cast<err::code_t>(value));
    } catch (...) {
        return hr::e_fail;
    }
}

cp_t ResolveCodePage(cp_t id) {
    switch (id) {
    case CP_ACP:
    case CP_OEMCP:  // this system has no separate OEM code page
        return cp::process_ansi();
    case CP_THREAD_ACP:
        return cp::thread_ansi();
    default:
        return id;  // CP_MACCP and CP_SYMBOL have no code page of their own here
    }
}

result_t MultiToWide(cp_t code_page, const char* text, int length, mode_state_t* mode, char16_t* destination,
                     int capacity) {
    return convert_one_way(code_page, text, length, mode, destination, capacity, &MLANG::ConvertINetMultiByteToUnicode,
                           SystemMultiToWide);
}

result_t Utf8ToWideTo(const char* text, int length, mode_state_t* mode, char16_t* destination, int capacity) {
    return MultiToWide(cp::utf8, text, length, mode, destination, capacity);
}

result_t WideToMulti(mode_state_t* mode, char* destination, int capacity, cp_t code_page, const char16_t* text,
                     int length) {
    return convert_one_way(code_page, text, length, mode, destination, capacity, &MLANG::ConvertINetUnicodeToMultiByte,
                           SystemWideToMulti);
}

result_t ConvertCodePage(const std::shared_ptr<const MLANG>& library, mode_state_t* mode, char* destination,
                         int capacity, cp_t destination_code_page, const char* text, int length,
                         cp_t source_code_page) {
    if (bad_destination(destination, capacity) || length < 0 || (!text && length > 0)) return {0, hr::e_invalidarg};
    if (length == 0) return fail(destination, capacity, hr::s_ok);  // empty text, terminated
    const cp_t to = ResolveCodePage(destination_code_page);
    const cp_t from = ResolveCodePage(source_code_page);
    // Compared after resolving, so that CP_THREAD_ACP and the page it resolves to count as the
    // same. The bytes are then copied without being checked against the code page.
    if (to == from) {
        if (!destination) return {length, hr::s_ok};
        if (length >= capacity) return fail(destination, capacity, STRSAFE_E_INSUFFICIENT_BUFFER);
        std::copy_n(text, length, destination);
        destination[length] = 0;
        return {length, hr::s_ok};
    }
    mode_state_t own_mode = 0;
    if (!mode) mode = &own_mode;
    // Growing the scratch string may throw; the failure becomes a result code and the destination
    // is left terminated.
    try {
        return convert_with_fallback(
            library, destination, capacity,
            [&](const MLANG& lib, int& count) {
                int source_count = length;
                return lib.ConvertINetString(mode, from, to, text, &source_count, destination, &count);
            },
            [&] {
                // Through wide text in the thread's scratch string.
                std::u16string& scratch = thread_scratch();
                const std::size_t needed = bound(length);
                // The size is checked on every use because write_converted may leave the scratch
                // shorter than it began. At its first 1024 characters a length of 253 needs 1022
                // and fits; 254 needs 1026 and grows it to 1154.
                if (scratch.size() < needed) scratch.resize(needed + 128);
                const int wide = SystemMultiToWide(from, text, length, scratch.data(), clamp_capacity(scratch.size()));
                // Returning 0 makes from_system report failure, with whatever last error the first
                // step set.
                if (wide <= 0) return 0;
                return SystemWideToMulti(to, scratch.data(), wide, destination, capacity);
            });
    } catch (...) {
        return fail(destination, capacity, HResultOfCurrentException());
    }
}

result_t Writer8::write_converted(const char* text, int length, mode_state_t* mode, Writer<char16_t>& destination,
                                  bool accept_bound) {
    // The qualification is needed: inside the class the plain name would find this member and not
    // the free function.
    return TRANS_CODE::write_converted(cp::utf8, text, length, mode, destination, accept_bound);
}

result_t write_converted(cp_t code_page, const char* text, int length, mode_state_t* mode,
                         Writer<char16_t>& destination, bool accept_bound) {
    if (length < 0 || (!text && length > 0)) return discarded(destination, hr::e_invalidarg);
    return write_sized(destination, length, accept_bound, [&](char16_t* buffer, int capacity) {
        return MultiToWide(code_page, text, length, mode, buffer, capacity);
    });
}

result_t write_converted(mode_state_t* mode, Writer<char>& destination, cp_t code_page, const char16_t* text,
                         int length, bool accept_bound) {
    if (length < 0 || (!text && length > 0)) return discarded(destination, hr::e_invalidarg);
    return write_sized(destination, length, accept_bound, [&](char* buffer, int capacity) {
        return WideToMulti(mode, buffer, capacity, code_page, text, length);
    });
}

result_t write_converted(mode_state_t* mode, Writer<char8_t>& destination, const char16_t* text, int length,
                         bool accept_bound) {
    // Presents the char8_t writer as a char writer, so that UTF-8 output shares the path of the
    // other narrow code pages.
    Writer8 bytes(destination);
    return write_converted(mode, bytes, cp::utf8, text, length, accept_bound);
}

result_t write_converted(mode_state_t* mode, Writer<char>& destination, cp_t destination_code_page,
                         const char* text, int length, cp_t source_code_page) {
    if (length < 0 || (!text && length > 0)) return discarded(destination, hr::e_invalidarg);
    const bool same = ResolveCodePage(destination_code_page) == ResolveCodePage(source_code_page);
    // Fetched once, so that the choice of path and the conversion itself work with the same
    // library.
    const std::shared_ptr<const MLANG> library = GetMLANG();
    if (!same && !library && length > 0) {
        // Without the library: to wide in the scratch, then to the writer.
        std::u16string& scratch = thread_scratch();
        StringWriter<char16_t> wide(scratch);
        // The destination is first asked for space after this step has succeeded, so a failure
        // here only has to discard it.
        const result_t first = write_converted(source_code_page, text, length, mode, wide, true);
        if (!first.ok()) return discarded(destination, first.hr);
        // The scratch is still being read during this call, which works because WideToMulti does
        // not use it. Its size is taken as the text's length, so the writer must have trimmed it
        // to the committed count.
        return write_converted(mode, destination, destination_code_page, scratch.data(),
                               static_cast<int>(scratch.size()), true);
    }
    // Equal pages mean a plain copy, so the length with a small margin is enough.
    const std::size_t size = same ? static_cast<std::size_t>(length) + 10 : bound(length);
    return write_into(destination, size, length == 0, [&](char* buffer, int capacity) {
        return ConvertCodePage(library, mode, buffer, capacity, destination_code_page, text, length, source_code_page);
    });
}

result_t write_converted(Writer<char16_t>& destination, const char16_t* text, int length) {
    if (length < 0 || (!text && length > 0)) return discarded(destination, hr::e_invalidarg);
    return write_into(destination, static_cast<std::size_t>(length) + 2, length == 0,
                      [&](char16_t* buffer, int capacity) -> result_t {
                          // The size query from write_into, for a writer that hands out no buffer.
                          if (!buffer) return {length, hr::s_ok};
                          if (length >= capacity) return {0, STRSAFE_E_INSUFFICIENT_BUFFER};
                          std::copy_n(text, length, buffer);
                          buffer[length] = 0;
                          return {length, hr::s_ok};
                      });
}

namespace {

template <typename C>
text_view_t<C> empty_view(hr::result_t code) {
    // Static, so that the view of a failed conversion points at a terminated empty text that
    // outlives the call, and not at null.
    static constexpr C nothing[1] = {};
    return {nothing, 0, code};
}

template <typename C, typename Convert>
text_view_t<C> into_work_buffer(std::size_t source_length, work_buffer_t<C> (*get)(std::uint32_t), Convert convert) {
    if (source_length > static_cast<std::size_t>(INT_MAX)) return empty_view<C>(hr::e_invalidarg);
    // The source length fits an int, but four times that may not: 600 million characters would ask
    // for 2.4 billion, so the request stops at INT_MAX.
    const std::size_t size = std::min<std::size_t>(bound(static_cast<int>(source_length)), INT_MAX);
    const work_buffer_t<C> buffer = get(static_cast<std::uint32_t>(size));
    if (buffer.capacity == 0) return empty_view<C>(STRSAFE_E_INSUFFICIENT_BUFFER);
    const result_t r = convert(buffer.data, clamp_capacity(buffer.capacity));
    if (!r.ok()) return empty_view<C>(r.hr);
    // The view owns nothing: it points into the buffer from get and holds only as long as that
    // buffer's content is left alone.
    return {buffer.data, r.count, r.hr};
}

}  // namespace

text_view_t<char> to_narrow(std::u16string_view text, cp_t code_page) {
    return into_work_buffer<char>(text.size(), GetWorkBufferA, [&](char* buffer, int capacity) {
        // Null mode: each call starts from a fresh state, so the text has to be complete in
        // itself.
        return WideToMulti(nullptr, buffer, capacity, code_page, text.data(), static_cast<int>(text.size()));
    });
}

text_view_t<char8_t> WideToUtf8(std::u16string_view text) {
    return into_work_buffer<char8_t>(text.size(), GetWorkBufferU8, [&](char8_t* buffer, int capacity) {
        return WideToMulti(nullptr, reinterpret_cast<char*>(buffer), capacity, cp::utf8, text.data(),
                           static_cast<int>(text.size()));
    });
}

text_view_t<char> ConvertCodePageWork(std::string_view text, cp_t source_code_page, cp_t destination_code_page) {
    return into_work_buffer<char>(text.size(), GetWorkBufferA, [&](char* buffer, int capacity) {
        // With equal pages this still copies into the work buffer, so the view does not depend on
        // the source text staying alive.
        return ConvertCodePage(GetMLANG(), nullptr, buffer, capacity, destination_code_page, text.data(),
                               static_cast<int>(text.size()), source_code_page);
    });
}

}  // namespace TRANS_CODE
