#include <sodium.h>

#include "base/hex.hpp"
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
    // Its answer (already initialised or not) changes nothing here.
    [[maybe_unused]] int initialised = sodium_init();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    return base::hex_lower(digest);
}

}  // namespace vesk::blobstore
