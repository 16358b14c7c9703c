#include "pelk_callstream/stream.hpp"

namespace pelk_callstream::stream {
namespace {

constexpr std::uint8_t kMagic[4] = {'P', 'V', 'S', '1'};

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t get32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

}  // namespace

void append_chunk(std::vector<std::uint8_t>& out, ChunkHeader header,
                  std::span<const std::uint8_t> data) {
    header.length = static_cast<std::uint32_t>(data.size());
    out.insert(out.end(), kMagic, kMagic + 4);
    put32(out, header.picture_id);
    put16(out, header.width);
    put16(out, header.height);
    out.push_back(header.key_frame ? 1 : 0);
    out.push_back(0);
    put16(out, header.index);
    put16(out, header.count);
    put32(out, header.picture_size);
    put32(out, header.length);
    out.insert(out.end(), data.begin(), data.end());
}

std::optional<Chunk> read_chunk(std::span<const std::uint8_t> bytes, std::size_t& offset) {
    if (offset > bytes.size() || bytes.size() - offset < kChunkHeaderSize) return std::nullopt;
    const std::uint8_t* p = bytes.data() + offset;
    if (p[0] != kMagic[0] || p[1] != kMagic[1] || p[2] != kMagic[2] || p[3] != kMagic[3]) {
        return std::nullopt;
    }
    Chunk chunk;
    ChunkHeader& h = chunk.header;
    h.picture_id = get32(p + 4);
    h.width = get16(p + 8);
    h.height = get16(p + 10);
    h.key_frame = (p[12] & 1) != 0;
    h.index = get16(p + 14);
    h.count = get16(p + 16);
    h.picture_size = get32(p + 18);
    h.length = get32(p + 22);
    if (h.width == 0 || h.height == 0 || h.width > kMaxDimension || h.height > kMaxDimension ||
        h.count == 0 || h.index >= h.count || h.picture_size == 0 ||
        h.picture_size > kMaxPictureBytes || h.length > h.picture_size ||
        h.length > kMaxChunkData) {
        return std::nullopt;
    }
    const std::size_t rest = bytes.size() - offset - kChunkHeaderSize;
    if (h.length > rest) return std::nullopt;
    chunk.data = bytes.subspan(offset + kChunkHeaderSize, h.length);
    offset += kChunkHeaderSize + h.length;
    return chunk;
}

}  // namespace pelk_callstream::stream
