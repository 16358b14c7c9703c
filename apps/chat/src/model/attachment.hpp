#pragma once
// A picture, video or file attached to a message, kept in the blob store under `blob`.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"

namespace model {

// The variants stand outside the record so that they are complete (with their member
// initialisers) before std::variant asks whether they can be default-constructed.
namespace attachment_variants {

struct Image {
    std::string name;
    std::string blob;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    bool operator==(const Image&) const = default;
};
struct Video {
    std::string name;
    std::string blob;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::uint64_t size = 0;
    bool operator==(const Video&) const = default;
};
struct File {
    std::string name;
    std::string blob;
    std::uint64_t size = 0;
    bool operator==(const File&) const = default;
};

}  // namespace attachment_variants

struct Attachment {
    using Image = attachment_variants::Image;
    using Video = attachment_variants::Video;
    using File = attachment_variants::File;

    std::variant<Image, Video, File> value;
    bool operator==(const Attachment&) const = default;
};

// JSON: {"Image":{"name":..,"blob":..,"w":..,"h":..}} and likewise for Video and File.
std::string encode_json(const Attachment& attachment);
base::Result<Attachment> decode_attachment(std::string_view json);
// Image { name: "a.png", blob: "..", w: 1, h: 2 }
std::string debug_text(const Attachment& attachment);

}  // namespace model
