#pragma once
// The store file: a header, then records of kind, length, checksum and payload. The first
// record is a snapshot, the ones after it hold the changes of one flush each.

#include <cstdint>
#include <span>
#include <vector>

namespace pelk_ui::persist::detail {

inline constexpr std::uint8_t kMagic[8] = {'P', 'E', 'L', 'K', 'S', 'T', 'O', 'R'};
inline constexpr std::uint32_t kVersion = 2;  // version 1 was a bare document snapshot
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kRecordHead = 9;  // kind, length, checksum

enum class RecordKind : std::uint8_t { Snapshot = 1, Changes = 2 };

struct Record {
    RecordKind kind;
    std::span<const std::uint8_t> payload;
    std::size_t end = 0;  // file offset just past the record
};

enum class Tail { Clean, Torn, Damaged };

struct Parsed {
    std::vector<Record> records;
    Tail tail = Tail::Clean;
    std::size_t good_end = kHeaderSize;  // everything before this offset checked out
};

std::vector<std::uint8_t> file_header();
std::vector<std::uint8_t> encode_record(RecordKind kind, std::span<const std::uint8_t> payload);
bool has_header(std::span<const std::uint8_t> file);
// Reads records until the end or the first one that is cut short by an interrupted append
// (Torn) or is otherwise unusable (Damaged).
Parsed parse_records(std::span<const std::uint8_t> file);

}  // namespace pelk_ui::persist::detail
