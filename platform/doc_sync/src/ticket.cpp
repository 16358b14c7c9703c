/*
 * Turns an invitation into one line of text that can be pasted, and back. Encoding builds JSON,
 * writes it as unpadded URL-safe base64 and puts a fixed prefix in front; decoding undoes these
 * steps in reverse. Each failure in decoding gives the same error. The expiry time is only
 * carried, not compared with the clock.
 */
#include "ticket.hpp"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "base/hex.hpp"

namespace doc_sync {
namespace {

constexpr const char* kPrefix = "pelk-invite:";

}  // namespace

std::string encode_ticket(const Ticket& t) {
    nlohmann::json j = {{"record", nlohmann::json::parse(p2p::to_json(t.inviter))},
                        {"secret", base::hex_lower(t.secret)},
                        {"expires", t.expires}};
    std::string text = j.dump();
    std::string out(
        sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                      text.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // The encoded length from libsodium counts a closing NUL, which is cut off here.
    out.resize(std::strlen(out.c_str()));
    return kPrefix + out;
}

base::Result<Ticket> decode_ticket(const std::string& raw) {
    auto bad = [] {
        return base::error("this is not an invitation ticket (damaged or incomplete)");
    };
    std::string text = raw;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (text.rfind(kPrefix, 0) != 0 || text.size() > 8192) return bad();
    std::string body = text.substr(std::strlen(kPrefix));
    // Base64 turns four characters into at most three bytes, so the body's own length is room
    // enough; len then gives the true size.
    std::string json(body.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(json.data()), json.size(), body.c_str(),
                          body.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return bad();
    json.resize(len);
    Ticket t;
    try {
        auto j = nlohmann::json::parse(json);
        auto record = p2p::address_record_from_json(j.at("record").dump());
        if (!record.ok()) return bad();
        t.inviter = *record;
        auto secret = j.at("secret").get<std::string>();
        // Two digits for each of 32 bytes. With the length known, the last read, at offset 62,
        // stays inside the string.
        if (secret.size() != 64) return bad();
        for (size_t i = 0; i < 32; ++i) {
            unsigned v = 0;
            if (std::sscanf(secret.c_str() + 2 * i, "%2x", &v) != 1) return bad();
            t.secret[i] = static_cast<std::uint8_t>(v);
        }
        t.expires = j.at("expires").get<std::int64_t>();
    } catch (const nlohmann::json::exception&) {
        return bad();
    }
    return t;
}

}  // namespace doc_sync
