/*
 * Classifies attachment names and image references by their text alone, without opening a file.
 * The image and video tests both go through has_extension_in, which takes the text after the last
 * dot and compares it with a fixed lower-case list. Nothing is cached, so the folder variable is
 * read again on each call.
 */
#include "app/state/attachment_files.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace app {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 6> kImageExtensions{"png",  "jpg", "jpeg",
                                                           "webp", "gif", "bmp"};
constexpr std::array<std::string_view, 7> kVideoExtensions{"mp4", "webm", "mov", "mkv",
                                                           "m4v", "avi",  "ogv"};

// Only A to Z are folded, whatever the locale. The size test must come first, as std::equal reads
// b for the full length of a.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

fs::path attachment_root_dir() {
    const char* dir = std::getenv("PELK_CHAT_ATTACH_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path("/var/workspace");
}

// The result points into name, so it must not outlive that text. "a.tar.gz" gives "gz", ".png"
// gives "png", and "a." gives an empty extension, which matches no entry of the lists here.
std::optional<std::string_view> file_extension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    return name.substr(dot + 1);
}

bool has_extension_in(std::string_view name, std::span<const std::string_view> list) {
    auto extension = file_extension(name);
    if (!extension) return false;
    return std::any_of(list.begin(), list.end(), [&](std::string_view known) {
        return equals_ignoring_ascii_case(*extension, known);
    });
}

bool is_image_file_name(std::string_view name) {
    return has_extension_in(name, kImageExtensions);
}
bool is_video_file_name(std::string_view name) {
    return has_extension_in(name, kVideoExtensions);
}

bool is_image_source_reference(std::string_view reference) {
    auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    bool key = reference.size() == 64 && std::all_of(reference.begin(), reference.end(), hex);
    bool demo = reference == "pelk-demo://call-grid" || reference == "pelk-demo://shared-shot";
    return key || demo;
}

std::string blob_url(std::string_view blob) {
    if (blob.starts_with(kDemoScheme)) return std::string(blob);
    return std::string(kBlobScheme) + std::string(blob);
}

}  // namespace app
