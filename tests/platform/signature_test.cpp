// The signature check of downloaded files: a detached Ed25519ph signature
// made with the test's own key checks; any other file, key or signature,
// and a missing or malformed key, does not.

#include "platform/signature.h"
#include "platform/signing_key_test_support.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::signature::verify_result_t;

using key_pair_t = test_signing_key_t;

// Each row after the first changes only the file, the key or the signature of a valid set, so the
// expected result can be traced to that one change.
TEST(Signature, OnlyTheKeysSignatureOfThisFileChecks) {
    const fs::path folder = fs::temp_directory_path() / ("h_signature_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Larger than one piece of the streamed hash.
    const std::string data = std::string(200000, 'a') + "end";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(folder / "setup.exe", std::ios::binary) << data;
    // Building a key also runs sodium_init(), which has to come before the direct libsodium call
    // below.
    const key_pair_t key, other;
    const std::string good = key.sign(data);
    std::string flipped = good;
    // One flipped bit keeps the length at 64 bytes, so the case reaches the real check and gives
    // mismatch, not bad_signature.
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    // A plain Ed25519 signature of the same bytes is another scheme.
    unsigned char plain[crypto_sign_BYTES];
    // This signature also has the full 64 bytes, so only the check itself can tell it apart.
    crypto_sign_detached(plain, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         key.secret_key);

    // Signatures are raw bytes that may contain zeros, so they are built with an explicit length.
    // A 32-byte key takes 44 base64 characters, so one cut to 40 carries at most 30 bytes; a
    // signature of 63 bytes is one short.
    const struct {
        const char* what;
        fs::path file;
        std::string signature, key;
        verify_result_t result;
    } cases[] = {
        {"the key's signature", folder / "setup.exe", good, key.public_base64(), verify_result_t::valid},
        {"the key with line ends around it", folder / "setup.exe", good, " " + key.public_base64() + "\r\n", verify_result_t::valid},
        {"another key", folder / "setup.exe", good, other.public_base64(), verify_result_t::mismatch},
        {"a changed signature", folder / "setup.exe", flipped, key.public_base64(), verify_result_t::mismatch},
        {"another file's signature", folder / "setup.exe", key.sign(data + "x"), key.public_base64(), verify_result_t::mismatch},
        {"a plain Ed25519 signature", folder / "setup.exe", std::string(reinterpret_cast<char*>(plain), sizeof plain),
         key.public_base64(), verify_result_t::mismatch},
        {"no key", folder / "setup.exe", good, "", verify_result_t::no_key},
        {"a key cut short", folder / "setup.exe", good, key.public_base64().substr(0, 40) + "==", verify_result_t::bad_key},
        {"a key that is no base64", folder / "setup.exe", good, "not base64 at all!", verify_result_t::bad_key},
        {"a short signature", folder / "setup.exe", good.substr(0, 63), key.public_base64(), verify_result_t::bad_signature},
        {"a missing file", folder / "missing.exe", good, key.public_base64(), verify_result_t::cannot_read},
    };
    // The streamed message is evaluated only when a check fails, so the second verify_file call
    // just names the result that came back.
    for (const auto& c : cases)
        EXPECT_EQ(platform::signature::verify_file(c.file, std::as_bytes(std::span(c.signature)), c.key), c.result)
            << c.what << ": " << platform::signature::result_name(
                                     platform::signature::verify_file(c.file, std::as_bytes(std::span(c.signature)), c.key));
    // Reached even after failed rows, because EXPECT_EQ does not leave the test.
    fs::remove_all(folder);
}

}  // namespace
