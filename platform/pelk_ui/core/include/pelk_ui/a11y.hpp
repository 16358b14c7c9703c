#pragma once
// Accessibility nodes and semantic actions. Node ids are FNV-1a 64 hashes of a key: each text
// part contributes its UTF-8 bytes followed by one byte 0xff.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelk_ui/geometry.hpp"

namespace pelk_ui::a11y {

inline constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

inline std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes) {
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= kFnvPrime;
    }
    return hash;
}
inline std::uint64_t hash_part(std::uint64_t hash, std::string_view part) {
    hash = fnv1a(hash, part);
    hash ^= 0xffu;
    return hash * kFnvPrime;
}

struct TextSelection {
    std::size_t anchor = 0;  // byte offsets
    std::size_t focus = 0;
    bool operator==(const TextSelection&) const = default;
};

struct AccessNode {
    std::optional<std::uint64_t> id;
    std::uint32_t role = 0;
    std::string label;
    std::string description;
    std::string value;
    std::string identifier;
    std::optional<TextSelection> text_selection;
    std::optional<bool> selected;
    std::optional<bool> toggled;
    bool focused = false;
    std::optional<Rect> bounds;
    std::optional<std::uint32_t> synthetic_index;
    std::uint32_t heading_level = 0;
    std::vector<std::uint32_t> actions;  // semantic action codes the node answers
    std::vector<AccessNode> children;

    AccessNode with_id_key(std::string_view key) && {
        id = hash_part(kFnvOffset, key);
        return std::move(*this);
    }
    AccessNode with_id_pair(std::string_view first, std::string_view second) && {
        id = hash_part(hash_part(kFnvOffset, first), second);
        return std::move(*this);
    }
    AccessNode with_id_string(std::string key) && {
        id = hash_part(kFnvOffset, key);
        identifier = std::move(key);
        return std::move(*this);
    }
    AccessNode with_label(std::string text) && {
        label = std::move(text);
        return std::move(*this);
    }
    AccessNode with_label_str(std::string_view text) && {
        label = std::string(text);
        return std::move(*this);
    }
    AccessNode with_description(std::string text) && {
        description = std::move(text);
        return std::move(*this);
    }
    AccessNode with_description_str(std::string_view text) && {
        description = std::string(text);
        return std::move(*this);
    }
    AccessNode with_value_str(std::string_view text) && {
        value = std::string(text);
        return std::move(*this);
    }
    bool operator==(const AccessNode&) const = default;
};

// A semantic action from assistive technology or automation. Code 7 carries a text (set the
// value), code 8 is the other text edit; the runtime's other codes carry none.
struct SemanticAction {
    std::uint32_t code = 0;
    std::optional<std::string> text;
    bool operator==(const SemanticAction&) const = default;
};

}  // namespace pelk_ui::a11y
