#include <sodium.h>

#include "vesk/blobstore.hpp"

namespace vesk::blobstore {

bool is_valid_key(std::string_view key) {
    if (key.size() != 64) return false;
    for (char c : key) {
        bool digit = c >= '0' && c <= '9';
        bool lower_hex = c >= 'a' && c <= 'f';
        if (!digit && !lower_hex) return false;
    }
    return true;
}

std::string key_for(std::span<const std::uint8_t> bytes) {
    // sodium_init is idempotent and thread-safe; the hash itself needs no state.
    (void)sodium_init();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    static const char* hex = "0123456789abcdef";
    std::string key(64, '0');
    for (std::size_t i = 0; i < sizeof digest; ++i) {
        key[2 * i] = hex[digest[i] >> 4];
        key[2 * i + 1] = hex[digest[i] & 0xf];
    }
    return key;
}

}  // namespace vesk::blobstore
