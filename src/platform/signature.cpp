/*
 * Checks a file against a detached Ed25519ph signature with libsodium. verify_file first rules out
 * a library that would not start, a missing or malformed key and a signature of the wrong size,
 * then streams the file through the hash and verifies the result. The key text is trimmed and
 * decoded afresh on each call, so the only lasting state is whether libsodium started.
 */
#include "platform/signature.h"

#include <sodium.h>

#include <fstream>
#include <string>
#include <vector>

namespace platform::signature {

namespace {

bool sodium_ready() {
    // sodium_init gives 0 on the first start and 1 when already started, so both count as ready.
    static const bool ready = ::sodium_init() >= 0;
    return ready;
}

std::string_view trimmed_key_text(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

const char* result_name(verify_result_t result) {
    switch (result) {
        case verify_result_t::valid: return "valid";
        case verify_result_t::no_key: return "no_key";
        case verify_result_t::bad_key: return "bad_key";
        case verify_result_t::bad_signature: return "bad_signature";
        case verify_result_t::cannot_read: return "cannot_read";
        case verify_result_t::mismatch: return "mismatch";
        case verify_result_t::no_library: return "no_library";
    }
    return "mismatch";
}

std::optional<public_key_t> decode_public_key(std::string_view base64) {
    if (!sodium_ready()) return std::nullopt;
    const std::string text(trimmed_key_text(base64));
    public_key_t key{};
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder can stop at a foreign character without failing, so end is
    // compared with the end of the text. A key of 32 bytes takes 44 characters, the last a '='.
    if (::sodium_base642bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length, &end,
                            sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != key.size() || end != text.data() + text.size())
        return std::nullopt;
    return key;
}

verify_result_t verify_file(const std::filesystem::path& file, std::span<const std::byte> signature,
                            std::string_view public_key_base64) {
    if (!sodium_ready()) return verify_result_t::no_library;
    if (trimmed_key_text(public_key_base64).empty()) return verify_result_t::no_key;
    const std::optional<public_key_t> key = decode_public_key(public_key_base64);
    if (!key) return verify_result_t::bad_key;
    if (signature.size() != signature_bytes) return verify_result_t::bad_signature;
    std::ifstream in(file, std::ios::binary);
    if (!in) return verify_result_t::cannot_read;
    crypto_sign_state state;
    ::crypto_sign_init(&state);
    std::vector<char> piece(64 * 1024);
    // A 100 KiB file gives pieces of 65536 and 36864 bytes; the short second read ends the loop,
    // but its bytes are still hashed.
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const std::streamsize got = in.gcount();
        if (got > 0)
            ::crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                                 static_cast<unsigned long long>(got));
    }
    // Reaching the end sets the eof and fail bits but not bad, which marks a real read error.
    if (in.bad()) return verify_result_t::cannot_read;
    const int checked = ::crypto_sign_final_verify(
        &state, reinterpret_cast<const unsigned char*>(signature.data()), key->data());
    return checked == 0 ? verify_result_t::valid : verify_result_t::mismatch;
}

}  // namespace platform::signature
