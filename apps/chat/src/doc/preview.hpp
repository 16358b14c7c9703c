#pragma once
// The start preview of the workspace document: a small document of the same schema, kept
// beside the stored one, from which the window's first frame shows what the stored document
// would show while that one loads.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "crdt/document.hpp"

namespace doc {

inline constexpr std::string_view kStartPreviewFile = "start.preview";
std::filesystem::path start_preview_path(const std::filesystem::path& dir);

// Every part of `doc` but the messages and the read marks as it is; of each channel the
// newest `newest` list elements and, older than those, the newest message of each other
// person taking part (so the member lists stay whole); read marks moved so that every unread
// count stays what it is in `doc` (they may go below zero).
crdt::Document start_preview(const crdt::Document& doc, std::size_t newest);

}  // namespace doc
