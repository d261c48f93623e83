/*
 * Reads a file into memory, decodes it as CBOR into a JSON tree and gives typed access to the
 * members of that tree. Inside the loaders failures are thrown as several unrelated types, and one
 * function turns whatever was caught into the text that the result variants carry. The accessors
 * build on JsonFind: it locates a member, a helper checks or converts its kind, and absence
 * travels as a null pointer or an empty optional until a default replaces it. Pointers and
 * references returned by the lookups refer into the caller's document or to shared constants, so
 * the document must outlive them.
 */
#include "files/json_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "files/binvalue.h"
#include "files/trans_code.h"
#include "files/work_buffer.h"
#include "platform/path.h"

namespace err = platform::err;
namespace hr = platform::hr;
using nlohmann::json;

namespace {

// Sole owner of a file descriptor, closing it on each way out, including a throw. Copying is
// forbidden because two owners would close the same number twice, and by then it might belong to
// another open file.
class fd_t {
public:
    explicit fd_t(int fd) : fd_(fd) {}
    ~fd_t() {
        // A failed open leaves a negative number here, which must not be closed.
        if (fd_ >= 0) ::close(fd_);
    }
    fd_t(const fd_t&) = delete;
    fd_t& operator=(const fd_t&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// errno is read before the stack unwinds, so the close in ~fd_t cannot replace the value being
// reported.
[[noreturn]] void throw_errno() { throw err::from_errno(errno); }

// The name must not be empty, because front() is read at once; ReadWholeFile checks this first. A
// relative name is resolved against the process's current directory. Failures are thrown as system
// error codes, and a refused name leaves the switch to reach the final throw.
std::filesystem::path real_path_of(std::u16string_view name) {
    const bool absolute = name.front() == u'/';
    const platform::path::resolved_t r = absolute ? platform::path::resolve_absolute(name)
                                                  : platform::path::resolve(std::filesystem::current_path(), name);
    switch (r.status) {
    case platform::path::status_t::ok: return r.path;
    case platform::path::status_t::missing: throw err::file_not_found;
    case platform::path::status_t::parent_missing: throw err::path_not_found;
    case platform::path::status_t::refused: break;
    }
    throw err::invalid_name;
}

// std::errc values are the errno numbers, which is why the default branch can cast one straight to
// an errno.
hr::result_t hresult_of(std::errc c) {
    switch (c) {
    case std::errc::not_enough_memory: return hr::e_outofmemory;
    case std::errc::invalid_argument: return hr::e_invalidarg;
    default: return hr::from_win32(err::from_errno(static_cast<int>(c)));
    }
}

// Floating to a 32-bit integer as the processor truncates: toward zero, and
// the one "indefinite" value for anything out of range.
std::int32_t truncate_i32(double d) {
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // takes the early return. The lower bound is one below INT32_MIN because -2147483648.5 still
    // truncates to a valid value. Without the test, the cast would be undefined for values out of
    // range.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(d);
}

std::int64_t truncate_i64(double d) {
    // Unlike the 32-bit form this one saturates: too large gives INT64_MAX, too small or NaN gives
    // INT64_MIN. Exactly -2^63 also takes this branch and still gets its correct value.
    if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) return d > 0 ? INT64_MAX : INT64_MIN;
    return static_cast<std::int64_t>(d);
}

// A number member as integer bits: integers as they are, floating values
// truncated toward zero through 32 bits (or 64 bits when wide is set).
std::optional<std::uint64_t> integer_bits(const json* v, bool wide = false) {
    // A null pointer is a missing member, so lookups can be passed in unchecked. Negative integers
    // are sign-extended: -1 becomes all ones, and callers cut off the low bits they need.
    if (!v) return std::nullopt;
    switch (v->type()) {
    case json::value_t::number_integer: return static_cast<std::uint64_t>(v->get<std::int64_t>());
    case json::value_t::number_unsigned: return v->get<std::uint64_t>();
    case json::value_t::number_float: {
        const double d = v->get<double>();
        // The width matters above the signed 32-bit range: 3000000000.0 stays 3000000000 when
        // wide, but otherwise becomes INT32_MIN, whose low 32 bits read as 2147483648 unsigned.
        return wide ? static_cast<std::uint64_t>(truncate_i64(d))
                    : static_cast<std::uint64_t>(static_cast<std::int64_t>(truncate_i32(d)));
    }
    default: return std::nullopt;
    }
}

// Accepts integers as well as floating values. Doubles beyond the float range become infinities
// explicitly, because the plain cast is undefined for them; NaN passes both comparisons and is
// cast.
std::optional<float> float_of(const json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    const double d = v->get<double>();
    if (d > FLT_MAX) return HUGE_VALF;
    if (d < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(d);
}

// The library's tree builder with the value documents' bound on nesting:
// the library's CBOR reader recurses once per array or map, so a deeply
// nested document would otherwise overflow the stack.
class bounded_tree_t : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    using base_t = nlohmann::detail::json_sax_dom_parser<json>;
    // The flag makes the base builder throw on a parse error, so the library's own message reaches
    // the catch in LoadJsonDocument. These methods hide the base ones rather than override them,
    // so the parser must be handed a bounded_tree_t, not its base.
    explicit bounded_tree_t(json& root) : base_t(root, true) {}

    // open() comes first: when it refuses, the builder is not touched and the false result stops
    // the parser before it recurses further.
    bool start_object(std::size_t length) { return open() && base_t::start_object(length); }
    bool start_array(std::size_t length) { return open() && base_t::start_array(length); }
    bool end_object() {
        // Balances the increment made in open() for the same container.
        --depth_;
        return base_t::end_object();
    }
    bool end_array() {
        --depth_;
        return base_t::end_array();
    }
    bool too_deep() const { return too_deep_; }

private:
    bool open() {
        // depth_ counts the containers open now. With a limit of 1024, the root opens at depth 0
        // and the 1024th nested container at 1023; the next one finds 1024 and is refused. Plain
        // values do not count.
        if (depth_ >= orvik::binvalue::max_depth) {
            too_deep_ = true;
            return false;
        }
        ++depth_;
        return true;
    }

    std::size_t depth_ = 0;
    // Lets the loader tell this refusal from other reasons for a false result.
    bool too_deep_ = false;
};

// The kind must match exactly. Numbers have three kinds in the library, so this helper suits
// booleans, objects and arrays but not numbers in general.
const json* find_kind(const json& obj, const char* key, json::value_t kind) {
    const json* v = JsonFind(obj, key);
    return v && v->type() == kind ? v : nullptr;
}

}  // namespace

// Rethrows the failure to find its type again. The handlers match by exact type, so an HRESULT and
// a system code have to be thrown as their own types to be read correctly. A thrown success value,
// such as a zero code, leaves its handler without returning and ends at the E_FAIL text.
std::string ErrorTextFromException(std::exception_ptr failure) {
    // Rethrowing a null exception_ptr is undefined, so it is answered before the try.
    if (!failure) return FormatHResultMessage(hr::e_fail);
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (std::errc c) {
        if (c != std::errc{}) return FormatHResultMessage(hresult_of(c));
    } catch (hr::result_t h) {
        if (h < 0) return FormatHResultMessage(h);
    } catch (err::code_t c) {
        if (c != 0) return FormatHResultMessage(hr::from_win32(c));
    } catch (const char* text) {
        if (text) return text;
    } catch (...) {
    }
    return FormatHResultMessage(hr::e_fail);
}

// Each failure inside is thrown and turned into text by the one handler at the end; fd_t closes
// the file on the way.
ReadFileResult ReadWholeFile(const char16_t* path) {
    try {
        if (!path || !*path) throw hr::e_invalidarg;
        const std::filesystem::path real = real_path_of(path);
        fd_t fd(::open(real.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) throw_errno();
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) throw_errno();
        // Opening a directory read-only succeeds on POSIX systems, so it has to be refused here,
        // before a read is tried.
        if (S_ISDIR(st.st_mode)) throw err::access_denied;
        // The size is kept in 32 bits, so the largest accepted file is 0xFFFFFFFE bytes. A
        // negative size would turn into a huge unsigned one and be refused as well.
        if (static_cast<std::uint64_t>(st.st_size) >= 0xFFFFFFFFu) throw "File size is too large.";
        FileBytes bytes;
        bytes.size = static_cast<std::uint32_t>(st.st_size);
        // The array is not initialised; the loop below must fill all of it before it is returned.
        // For a reported size of 0 the loop does not run and an empty result is returned.
        bytes.data.reset(new std::uint8_t[bytes.size]);
        std::uint32_t got = 0;
        // read() may deliver less than was asked, so it is repeated until the size taken from
        // fstat is reached. Bytes appended to the file later are not read.
        while (got < bytes.size) {
            const ssize_t n = ::read(fd.get(), bytes.data.get() + got, bytes.size - got);
            // A read interrupted by a signal is tried again; this must stand before the general
            // error test.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw_errno();
            // The file became shorter after fstat; the check after the loop reports it.
            if (n == 0) break;
            got += static_cast<std::uint32_t>(n);
        }
        if (got < bytes.size) throw "The file could not be read to the end.";
        return bytes;
    } catch (...) {
        return ErrorTextFromException(std::current_exception());
    }
}

JsonDocumentResult LoadJsonDocument(const char16_t* path) {
    ReadFileResult read = ReadWholeFile(path);
    // A read error is passed on unchanged as this function's error text.
    if (auto* text = std::get_if<std::string>(&read)) return std::move(*text);
    try {
        FileBytes bytes = std::move(std::get<FileBytes>(read));
        const std::uint8_t* p = bytes.data.get();
        json root;
        // The builder writes into root through a reference, so root must be declared first and
        // stay in place until parsing ends.
        bounded_tree_t tree(root);
        // Strict: nothing may follow the item. Tags are an error, as they are by default.
        if (!json::sax_parse(p, p + bytes.size, &tree, json::input_format_t::cbor, true)) {
            // Checked before the general message, since a refused depth also shows up merely as
            // false.
            if (tree.too_deep())
                return "The document's arrays and maps nest deeper than " + std::to_string(orvik::binvalue::max_depth) +
                       " levels.";
            throw "The document could not be decoded.";
        }
        return root;
    } catch (...) {
        return ErrorTextFromException(std::current_exception());
    }
}

// Created on first use and then kept, so the reference can be handed out like one into a document.
// The same holds for the two empty containers below.
const json& JsonNullValue() {
    static const json value;
    return value;
}

const json& JsonEmptyObject() {
    static const json value = json::object();
    return value;
}

const json& JsonEmptyArray() {
    static const json value = json::array();
    return value;
}

// The pointer goes into obj and lasts only as long as that member stays there; do not call this
// with a temporary.
const json* JsonFind(const json& obj, const char* key) {
    if (!key || !obj.is_object()) return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

const json* JsonFindObject(const json& obj, const char* key) { return find_kind(obj, key, json::value_t::object); }

const json* JsonFindArray(const json& obj, const char* key) { return find_kind(obj, key, json::value_t::array); }

// Returning an empty object instead of null lets nested lookups be chained: each further search in
// it simply finds nothing.
const json& JsonObjectOrEmpty(const json& obj, const char* key) {
    const json* v = JsonFindObject(obj, key);
    return v ? *v : JsonEmptyObject();
}

const json& JsonArrayOrEmpty(const json& obj, const char* key) {
    const json* v = JsonFindArray(obj, key);
    return v ? *v : JsonEmptyArray();
}

// Numbers do not count as booleans: a member holding 1 gives nothing.
std::optional<bool> JsonGetBool(const json& obj, const char* key) {
    const json* v = find_kind(obj, key, json::value_t::boolean);
    return v ? std::optional<bool>(v->get<bool>()) : std::nullopt;
}

// Out-of-range numbers wrap instead of failing: 70000 gives 4464 and -1 gives 65535.
std::optional<std::uint16_t> JsonGetUInt16(const json& obj, const char* key) {
    const auto bits = integer_bits(JsonFind(obj, key));
    return bits ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*bits)) : std::nullopt;
}

std::optional<std::uint8_t> JsonGetUInt8(const json& obj, const char* key) {
    const auto bits = integer_bits(JsonFind(obj, key));
    return bits ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*bits)) : std::nullopt;
}

std::optional<float> JsonGetFloat(const json& obj, const char* key) { return float_of(JsonFind(obj, key)); }

std::optional<std::u16string> JsonGetWString(const json& obj, const char* key) {
    const json* v = JsonFind(obj, key);
    return v ? TRANS_CODE::JsonToWideString(*v) : std::nullopt;
}

std::optional<std::string> JsonGetAnsiString(const json& obj, const char* key) {
    const json* v = JsonFind(obj, key);
    return v ? TRANS_CODE::JsonToAnsiString(*v) : std::nullopt;
}

std::optional<std::string> JsonGetUtf8String(const json& obj, const char* key) {
    const json* v = JsonFind(obj, key);
    return v ? TRANS_CODE::JsonToUtf8String(*v) : std::nullopt;
}

// Uses the wide conversion so that floating values from 2^31 up to 2^32 survive. Larger integers
// keep their low 32 bits: 4294967297 gives 1, not the fallback.
std::uint32_t JsonGetUIntOr(const json& obj, const char* key, const std::uint32_t& fallback) {
    const auto bits = integer_bits(JsonFind(obj, key), true);
    return bits ? static_cast<std::uint32_t>(*bits) : fallback;
}

// The integer 3000000000 wraps to -1294967296, while the floating 3000000000.0 gives INT32_MIN;
// neither uses the fallback.
std::int32_t JsonGetIntOr(const json& obj, const char* key, const std::int32_t& fallback) {
    const auto bits = integer_bits(JsonFind(obj, key));
    return bits ? static_cast<std::int32_t>(static_cast<std::uint32_t>(*bits)) : fallback;
}

// A number too large for a float gives infinity; the fallback is kept for a missing or non-numeric
// member.
float JsonGetFloatOr(const json& obj, const char* key, const float& fallback) {
    return float_of(JsonFind(obj, key)).value_or(fallback);
}

bool JsonGetBoolOr(const json& obj, const char* key, const bool& fallback) {
    return JsonGetBool(obj, key).value_or(fallback);
}

std::optional<bool> JsonArrayGetBool(const json& array, std::size_t index) {
    // The bounds test must come first, because indexing a const array does not check the index.
    if (!array.is_array() || index >= array.size()) return std::nullopt;
    const json& v = array[index];
    return v.is_boolean() ? std::optional<bool>(v.get<bool>()) : std::nullopt;
}

// Throws for a value that is not a string, and for a text whose length does not fit the int taken
// by the converter. JsonToWideString is the form that turns these throws into an empty optional.
std::u16string JsonStringToWide(const json& value) {
    const std::string& utf8 = value.get_ref<const std::string&>();
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("JSON string too long");
    std::u16string wide;
    TRANS_CODE::StringWriter<char16_t> writer(wide);
    TRANS_CODE::Writer8::write_converted(utf8.data(), static_cast<int>(utf8.size()), nullptr, writer, true);
    return wide;
}

// Building a string from a null pointer is undefined, hence the test.
std::u16string JsonDefaultWString(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

std::string JsonDefaultString(const char* text) { return text ? std::string(text) : std::string(); }

namespace TRANS_CODE {

std::optional<std::u16string> JsonToWideString(const json& value) {
    if (!value.is_string()) return std::nullopt;
    try {
        return JsonStringToWide(value);
    } catch (...) {
        return std::nullopt;
    }
}

// Converts from code page 65001, which is UTF-8, to the thread's code page. A text too long for an
// int length gives nothing, just as a throwing conversion does.
std::optional<std::string> JsonToAnsiString(const json& value) {
    if (!value.is_string()) return std::nullopt;
    try {
        const std::string& utf8 = value.get_ref<const std::string&>();
        if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
        std::string narrow;
        StringWriter<char> writer(narrow);
        write_converted(nullptr, writer, CP_THREAD_ACP, utf8.data(), static_cast<int>(utf8.size()), 65001);
        return narrow;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> JsonToUtf8String(const json& value) {
    if (!value.is_string()) return std::nullopt;
    try {
        return value.get_ref<const std::string&>();
    } catch (...) {
        return std::nullopt;
    }
}

const char16_t* Utf8ToWide(const char* text) {
    static const char16_t empty[1] = {0};
    const std::size_t length = text ? std::char_traits<char>::length(text) : 0;
    if (length > static_cast<std::size_t>(INT_MAX)) return empty;
    // Computed in 64 bits so that a long text cannot overflow, then capped to fit the request; a
    // text of 3 bytes asks for 22, an empty one for 10.
    const std::uint64_t want = 4ull * length + 10;
    const auto buffer = GetWorkBufferW(static_cast<std::uint32_t>(std::min<std::uint64_t>(want, 0x7FFFFFFFu)));
    if (!buffer.data || buffer.capacity == 0) return empty;
    const int capacity = static_cast<int>(std::min<std::size_t>(buffer.capacity, INT_MAX));
    const result_t r = Utf8ToWideTo(text ? text : "", static_cast<int>(length), nullptr, buffer.data, capacity);
    // The result is not null even on failure, but a caller cannot tell a failed conversion from an
    // empty text.
    return r.ok() ? buffer.data : empty;
}

}  // namespace TRANS_CODE
