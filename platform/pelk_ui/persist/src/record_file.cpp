#include "record_file.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/byte_order.hpp"

namespace pelk_ui::persist::detail {

namespace {

std::uint32_t checksum(std::uint8_t kind, std::uint32_t len,
                       std::span<const std::uint8_t> payload) {
    std::uint8_t head[5] = {
        kind, static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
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
    base::append_le<std::uint32_t>(out, kVersion);
    return out;
}

std::vector<std::uint8_t> encode_record(RecordKind kind, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out;
    out.reserve(kRecordHead + payload.size());
    auto k = static_cast<std::uint8_t>(kind);
    auto len = static_cast<std::uint32_t>(payload.size());
    out.push_back(k);
    base::append_le<std::uint32_t>(out, len);
    base::append_le<std::uint32_t>(out, checksum(k, len, payload));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

bool has_header(std::span<const std::uint8_t> file) {
    return file.size() >= kHeaderSize && std::memcmp(file.data(), kMagic, 8) == 0 &&
           base::load_le<std::uint32_t>(file, 8) == kVersion;
}

namespace {

bool checks_out_at(std::span<const std::uint8_t> file, std::size_t pos) {
    if (file.size() - pos < kRecordHead) return false;
    std::uint8_t kind = file[pos];
    if (kind != static_cast<std::uint8_t>(RecordKind::Snapshot) &&
        kind != static_cast<std::uint8_t>(RecordKind::Changes))
        return false;
    std::uint32_t len = base::load_le<std::uint32_t>(file, pos + 1);
    if (file.size() - pos - kRecordHead < len) return false;
    return checksum(kind, len, file.subspan(pos + kRecordHead, len)) ==
           base::load_le<std::uint32_t>(file, pos + 5);
}

// Only an append of change records can be cut short by a crash (the snapshot is written whole
// beside the file and renamed over it), and what such an append leaves is the start of one
// record and nothing after it. A record that claims more bytes than are left but is followed by
// one that checks out has a damaged length instead.
Tail cut_short_at(std::span<const std::uint8_t> file, std::size_t pos) {
    if (pos == kHeaderSize) return Tail::Damaged;
    for (std::size_t at = pos + 1; at + kRecordHead <= file.size(); ++at) {
        if (checks_out_at(file, at)) return Tail::Damaged;
    }
    return Tail::Torn;
}

}  // namespace

Parsed parse_records(std::span<const std::uint8_t> file) {
    Parsed out;
    std::size_t pos = kHeaderSize;
    // A file that is all header lost its snapshot.
    if (file.size() <= pos) out.tail = Tail::Damaged;
    while (pos < file.size()) {
        if (file.size() - pos < kRecordHead) {
            out.tail = cut_short_at(file, pos);
            break;
        }
        std::uint8_t kind = file[pos];
        std::uint32_t len = base::load_le<std::uint32_t>(file, pos + 1);
        std::uint32_t sum = base::load_le<std::uint32_t>(file, pos + 5);
        bool kind_ok = kind == static_cast<std::uint8_t>(RecordKind::Snapshot) ||
                       kind == static_cast<std::uint8_t>(RecordKind::Changes);
        if (!kind_ok) {
            out.tail = Tail::Damaged;
            break;
        }
        if (file.size() - pos - kRecordHead < len) {
            out.tail = cut_short_at(file, pos);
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
