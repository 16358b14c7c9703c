/*
 * Writes and reads the chunks that carry pieces of an encoded picture, each a big-endian header
 * followed by its data. The reader mirrors the writer's field order and refuses headers with
 * inconsistent or oversized values, so callers can use the sizes it returns. It advances the
 * caller's offset past a chunk, which lets a buffer of several be read in a loop.
 */
#include "pelk_callstream/stream.hpp"

#include "base/byte_order.hpp"

namespace pelk_callstream::stream {
namespace {

constexpr std::uint8_t kMagic[4] = {'P', 'V', 'S', '1'};

}  // namespace

void append_chunk(std::vector<std::uint8_t>& out, ChunkHeader header,
                  std::span<const std::uint8_t> data) {
    // The header is a private copy; whatever length the caller set is replaced by the real one.
    header.length = static_cast<std::uint32_t>(data.size());
    out.insert(out.end(), kMagic, kMagic + 4);
    base::append_be<std::uint32_t>(out, header.picture_id);
    base::append_be<std::uint16_t>(out, header.width);
    base::append_be<std::uint16_t>(out, header.height);
    out.push_back(header.key_frame ? 1 : 0);
    // A filler byte that keeps index at offset 14; the reader ignores it.
    out.push_back(0);
    base::append_be<std::uint16_t>(out, header.index);
    base::append_be<std::uint16_t>(out, header.count);
    base::append_be<std::uint32_t>(out, header.picture_size);
    base::append_be<std::uint32_t>(out, header.length);
    out.insert(out.end(), data.begin(), data.end());
}

std::optional<Chunk> read_chunk(std::span<const std::uint8_t> bytes, std::size_t& offset) {
    // The offset is compared first because the subtraction would wrap if it lay past the end.
    if (offset > bytes.size() || bytes.size() - offset < kChunkHeaderSize) return std::nullopt;
    const std::uint8_t* p = bytes.data() + offset;
    if (p[0] != kMagic[0] || p[1] != kMagic[1] || p[2] != kMagic[2] || p[3] != kMagic[3]) {
        return std::nullopt;
    }
    Chunk chunk;
    ChunkHeader& h = chunk.header;
    h.picture_id = base::load_be<std::uint32_t>(bytes, offset + 4);
    h.width = base::load_be<std::uint16_t>(bytes, offset + 8);
    h.height = base::load_be<std::uint16_t>(bytes, offset + 10);
    h.key_frame = (p[12] & 1) != 0;
    h.index = base::load_be<std::uint16_t>(bytes, offset + 14);
    h.count = base::load_be<std::uint16_t>(bytes, offset + 16);
    h.picture_size = base::load_be<std::uint32_t>(bytes, offset + 18);
    h.length = base::load_be<std::uint32_t>(bytes, offset + 22);
    if (h.width == 0 || h.height == 0 || h.width > kMaxDimension || h.height > kMaxDimension ||
        h.count == 0 || h.index >= h.count || h.picture_size == 0 ||
        h.picture_size > kMaxPictureBytes || h.length > h.picture_size ||
        h.length > kMaxChunkData) {
        return std::nullopt;
    }
    const std::size_t rest = bytes.size() - offset - kChunkHeaderSize;
    if (h.length > rest) return std::nullopt;
    // A view into the input, not a copy, so the input must outlive the chunk. The offset moves
    // only here, so a failed read leaves it in place.
    chunk.data = bytes.subspan(offset + kChunkHeaderSize, h.length);
    offset += kChunkHeaderSize + h.length;
    return chunk;
}

}  // namespace pelk_callstream::stream
