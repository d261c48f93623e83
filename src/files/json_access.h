// Our layer over nlohmann/json: reading a whole file, turning any failure
// into a readable text, decoding a CBOR document, and accessors that read one
// member of an object by key and never throw for a missing member or one of
// another kind, so that every reader can state a default for every key.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "files/hresult_message.h"
#include "platform/error.h"

struct FileBytes {
    std::unique_ptr<std::uint8_t[]> data;
    std::uint32_t size = 0;
};

// Alternative 1 is the error text.
using ReadFileResult = std::variant<FileBytes, std::string>;
using JsonDocumentResult = std::variant<nlohmann::json, std::string>;

// The whole file. Never throws.
ReadFileResult ReadWholeFile(const char16_t* path);
// The whole file decoded as exactly one CBOR data item. Never throws. Arrays
// and maps may nest as deep as in a value document (orvik::binvalue::max_depth
// levels, the root counting as one); a deeper document is refused with the
// text "The document's arrays and maps nest deeper than 1024 levels.".
JsonDocumentResult LoadJsonDocument(const char16_t* path);

// The text of a caught failure: a standard exception's message; the system
// message of a std::errc, of a negative HRESULT (platform::hr::result_t) or
// of a system error code (platform::err::code_t); a thrown text as it is;
// the message of E_FAIL for anything else.
std::string ErrorTextFromException(std::exception_ptr failure);

// Shared constant values that stand in for a missing member.
const nlohmann::json& JsonNullValue();
const nlohmann::json& JsonEmptyObject();
const nlohmann::json& JsonEmptyArray();

// Member lookup: a member is absent when obj is not an object or has no
// member of exactly that key.
const nlohmann::json* JsonFind(const nlohmann::json& obj, const char* key);
const nlohmann::json* JsonFindObject(const nlohmann::json& obj, const char* key);
const nlohmann::json* JsonFindArray(const nlohmann::json& obj, const char* key);
const nlohmann::json& JsonObjectOrEmpty(const nlohmann::json& obj, const char* key);
const nlohmann::json& JsonArrayOrEmpty(const nlohmann::json& obj, const char* key);

std::optional<bool> JsonGetBool(const nlohmann::json& obj, const char* key);
// Numbers of any kind: integers give their low bits; a floating value is
// truncated toward zero to a 32-bit integer first.
std::optional<std::uint16_t> JsonGetUInt16(const nlohmann::json& obj, const char* key);
std::optional<std::uint8_t> JsonGetUInt8(const nlohmann::json& obj, const char* key);
std::optional<float> JsonGetFloat(const nlohmann::json& obj, const char* key);
// Strings: as UTF-16, in the thread's ANSI code page, or as the UTF-8 bytes.
std::optional<std::u16string> JsonGetWString(const nlohmann::json& obj, const char* key);
std::optional<std::string> JsonGetAnsiString(const nlohmann::json& obj, const char* key);
std::optional<std::string> JsonGetUtf8String(const nlohmann::json& obj, const char* key);

// The caller's default when the member is absent or of another kind.
std::uint32_t JsonGetUIntOr(const nlohmann::json& obj, const char* key, const std::uint32_t& fallback);
std::int32_t JsonGetIntOr(const nlohmann::json& obj, const char* key, const std::int32_t& fallback);
float JsonGetFloatOr(const nlohmann::json& obj, const char* key, const float& fallback);
bool JsonGetBoolOr(const nlohmann::json& obj, const char* key, const bool& fallback);

// Element index of an array, when it is a boolean.
std::optional<bool> JsonArrayGetBool(const nlohmann::json& array, std::size_t index);

// The UTF-16 form of a string value; the caller has checked the kind.
std::u16string JsonStringToWide(const nlohmann::json& value);

// Defaults given as zero-terminated strings; null gives the empty string.
std::u16string JsonDefaultWString(const char16_t* text);
std::string JsonDefaultString(const char* text);

namespace TRANS_CODE {

// A JSON string value in each encoding; nothing when the value is not a
// string or the conversion throws.
std::optional<std::u16string> JsonToWideString(const nlohmann::json& value);
std::optional<std::string> JsonToAnsiString(const nlohmann::json& value);  // the thread's ANSI code page
std::optional<std::string> JsonToUtf8String(const nlohmann::json& value);

// UTF-8 text (null counts as empty) as UTF-16 in the calling thread's work
// buffer, valid until the thread's next use of it; a static empty text when
// the conversion fails.
const char16_t* Utf8ToWide(const char* text);

}  // namespace TRANS_CODE
