#pragma once
// The screen-share stream on the wire. Each encoded picture travels as one or more chunks, and
// every chunk fits one media frame payload:
//
//   offset size  field (big-endian)
//        0    4  magic "PVS1"
//        4    4  picture id (counts up per picture)
//        8    2  width   (1 to 4096)
//       10    2  height  (1 to 4096)
//       12    1  flags   (bit 0: key frame)
//       13    1  reserved, 0
//       14    2  chunk index
//       16    2  chunk count
//       18    4  size of the whole encoded picture (at most 16 MiB)
//       22    4  length of this chunk's data
//       26       data: the next piece of the picture's H.264 bytes
//
// Chunks of a picture follow each other in order; a payload may hold several chunks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pelk_callstream::stream {

inline constexpr std::size_t kMaxPayload = 2'097'152;  // the largest media frame payload
inline constexpr std::size_t kChunkHeaderSize = 26;
inline constexpr std::size_t kMaxChunkData = kMaxPayload - kChunkHeaderSize;
inline constexpr std::size_t kMaxPictureBytes = 16 * 1024 * 1024;  // the reassembly cap
inline constexpr std::uint32_t kMaxDimension = 4096;

enum class FrameErrorKind { WrongSize, Encoder, TooLarge };

// Why a picture could not be turned into stream bytes; the stream cannot go on after one.
struct FrameError {
    FrameErrorKind kind = FrameErrorKind::Encoder;
    std::string message;

    const std::string& display_text() const { return message; }
    bool operator==(const FrameError&) const = default;
};

struct ChunkHeader {
    std::uint32_t picture_id = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool key_frame = false;
    std::uint16_t index = 0;
    std::uint16_t count = 0;
    std::uint32_t picture_size = 0;
    std::uint32_t length = 0;

    bool operator==(const ChunkHeader&) const = default;
};

struct Chunk {
    ChunkHeader header;
    std::span<const std::uint8_t> data;
};

// Appends the header (its `length` is taken from `data`) and the data.
void append_chunk(std::vector<std::uint8_t>& out, ChunkHeader header,
                  std::span<const std::uint8_t> data);

// Reads the chunk at `offset` and moves `offset` past it. None when the bytes there are not a
// well-formed chunk within the limits above (bad magic, sizes out of range, data cut short).
std::optional<Chunk> read_chunk(std::span<const std::uint8_t> bytes, std::size_t& offset);

}  // namespace pelk_callstream::stream
