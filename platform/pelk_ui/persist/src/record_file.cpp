#include "record_file.hpp"

#include <zlib.h>

#include <cstring>

namespace pelk_ui::persist::detail {

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t get_u32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t checksum(std::uint8_t kind, std::uint32_t len, std::span<const std::uint8_t> payload) {
    std::uint8_t head[5] = {kind, static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                            static_cast<std::uint8_t>(len >> 16), static_cast<std::uint8_t>(len >> 24)};
    uLong c = crc32(0L, Z_NULL, 0);
    c = crc32(c, head, 5);
    // zlib takes lengths as uInt: feed large payloads in pieces.
    for (std::size_t off = 0; off < payload.size();) {
        std::size_t n = std::min<std::size_t>(payload.size() - off, 1u << 30);
        c = crc32(c, payload.data() + off, static_cast<uInt>(n));
        off += n;
    }
    return static_cast<std::uint32_t>(c);
}

}  // namespace

std::vector<std::uint8_t> file_header() {
    std::vector<std::uint8_t> out(kMagic, kMagic + 8);
    put_u32(out, kVersion);
    return out;
}

std::vector<std::uint8_t> encode_record(RecordKind kind, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out;
    out.reserve(kRecordHead + payload.size());
    auto k = static_cast<std::uint8_t>(kind);
    auto len = static_cast<std::uint32_t>(payload.size());
    out.push_back(k);
    put_u32(out, len);
    put_u32(out, checksum(k, len, payload));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

bool has_header(std::span<const std::uint8_t> file) {
    return file.size() >= kHeaderSize && std::memcmp(file.data(), kMagic, 8) == 0 &&
           get_u32(file.data() + 8) == kVersion;
}

Parsed parse_records(std::span<const std::uint8_t> file) {
    Parsed out;
    std::size_t pos = kHeaderSize;
    while (pos < file.size()) {
        if (file.size() - pos < kRecordHead) {
            out.tail = Tail::Torn;
            break;
        }
        std::uint8_t kind = file[pos];
        std::uint32_t len = get_u32(&file[pos + 1]);
        std::uint32_t sum = get_u32(&file[pos + 5]);
        bool kind_ok = kind == static_cast<std::uint8_t>(RecordKind::Snapshot) ||
                       kind == static_cast<std::uint8_t>(RecordKind::Changes);
        if (!kind_ok) {
            out.tail = Tail::Damaged;
            break;
        }
        if (file.size() - pos - kRecordHead < len) {
            out.tail = Tail::Torn;
            break;
        }
        auto payload = file.subspan(pos + kRecordHead, len);
        if (checksum(kind, len, payload) != sum) {
            out.tail = Tail::Damaged;
            break;
        }
        pos += kRecordHead + len;
        out.records.push_back({static_cast<RecordKind>(kind), payload, pos});
        out.good_end = pos;
    }
    return out;
}

}  // namespace pelk_ui::persist::detail
