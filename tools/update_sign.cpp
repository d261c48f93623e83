// The update's signing side, for the tests' own update server: makes a key
// pair and signs files the way the program checks them (a detached
// Ed25519ph signature of the whole file at the file's name + ".sig").
//
//   update_sign key PUBLIC SECRET   writes the public key (base64 text) and
//                                   the secret key (its 64 bytes)
//   update_sign sign SECRET FILE    writes FILE.sig
#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_all(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 1;
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "key" && argc == 4) {
        unsigned char public_key[crypto_sign_PUBLICKEYBYTES], secret_key[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(public_key, secret_key);
        char text[sodium_base64_ENCODED_LEN(crypto_sign_PUBLICKEYBYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(text, sizeof text, public_key, sizeof public_key, sodium_base64_VARIANT_ORIGINAL);
        const std::string line = text;
        return write_all(argv[2], line.data(), line.size()) && write_all(argv[3], secret_key, sizeof secret_key) ? 0 : 1;
    }
    if (verb == "sign" && argc == 4) {
        const std::string secret = read_all(argv[2]);
        if (secret.size() != crypto_sign_SECRETKEYBYTES) {
            std::fprintf(stderr, "update_sign: %s is no secret key\n", argv[2]);
            return 1;
        }
        const std::string data = read_all(argv[3]);
        crypto_sign_state state;
        crypto_sign_init(&state);
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_final_create(&state, signature, nullptr, reinterpret_cast<const unsigned char*>(secret.data()));
        return write_all(std::string(argv[3]) + ".sig", signature, sizeof signature) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: update_sign key PUBLIC SECRET | update_sign sign SECRET FILE\n");
    return 2;
}
