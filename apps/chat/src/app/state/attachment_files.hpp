#pragma once
// What the painters and the attachment commands both know about attached files: the folder
// they come from, how a file name is classified, and the address a picture is asked for.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app {

// The image store's addresses: a stored blob by key, or one of the built-in pictures.
inline constexpr std::string_view kBlobScheme = "pelk-blob://";
inline constexpr std::string_view kDemoScheme = "pelk-demo://";

// PELK_CHAT_ATTACH_DIR when set (any value, unchanged), else "/var/workspace".
std::filesystem::path attachment_root_dir();

// The text after the last '.' of the name; none without a '.'.
std::optional<std::string_view> file_extension(std::string_view name);
// The extension equals one of the entries, ignoring ASCII case.
bool has_extension_in(std::string_view name, std::span<const std::string_view> list);
bool is_image_file_name(std::string_view name);  // png, jpg, jpeg, webp, gif, bmp
bool is_video_file_name(std::string_view name);  // mp4, webm, mov, mkv, m4v, avi, ogv

// A blob key (64 hexadecimal digits) or one of the two built-in pictures.
bool is_image_source_reference(std::string_view reference);

// The address the image store is asked for: a demo address unchanged, else "pelk-blob://" + key.
std::string blob_url(std::string_view blob);

}  // namespace app
