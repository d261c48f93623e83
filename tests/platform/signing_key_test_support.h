// An Ed25519 key pair of a test's own, made afresh for each test, and the
// detached Ed25519ph signatures the update's files carry.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

struct test_signing_key_t {
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    test_signing_key_t() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(public_key, secret_key);
    }
    std::string public_base64() const {
        char text[sodium_base64_ENCODED_LEN(crypto_sign_PUBLICKEYBYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(text, sizeof text, public_key, sizeof public_key, sodium_base64_VARIANT_ORIGINAL);
        return text;
    }
    std::string sign(const std::string& data) const {
        crypto_sign_state state;
        crypto_sign_init(&state);
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_final_create(&state, signature, nullptr, secret_key);
        return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
    }
};
