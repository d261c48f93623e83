// Signatures of downloaded files: a file is trusted only when its detached
// Ed25519ph signature (64 bytes, the file's SHA-512 signed) checks against
// the public key the settings hold. The key is data, never a constant of
// the program: without one nothing checks, so nothing downloaded runs.
//
// The file is read in pieces and hashed as it is read, so a large installer
// never lies in memory whole.
//
// Threads: any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace platform::signature {

inline constexpr std::size_t public_key_bytes = 32;
inline constexpr std::size_t signature_bytes = 64;
using public_key_t = std::array<std::uint8_t, public_key_bytes>;

// The outcome of a check.
enum class verify_result_t {
    valid,          // the signature was made over this file with the key's secret
    no_key,         // no public key is set
    bad_key,        // the key is not base64 of 32 bytes
    bad_signature,  // the signature is not 64 bytes
    cannot_read,    // the file cannot be opened or read
    mismatch,       // a signature of another file, or of another key
    no_library,     // the library would not start
};
// The outcome's name for the log ("mismatch").
const char* result_name(verify_result_t result);

// The key of its base64 text (the standard alphabet, padded; spaces and
// line ends around it ignored); nothing when it is not 32 bytes.
std::optional<public_key_t> decode_public_key(std::string_view base64);

// Checks the file against the detached signature with the key (base64).
[[nodiscard]] verify_result_t verify_file(const std::filesystem::path& file, std::span<const std::byte> signature,
                                          std::string_view public_key_base64);

}  // namespace platform::signature
