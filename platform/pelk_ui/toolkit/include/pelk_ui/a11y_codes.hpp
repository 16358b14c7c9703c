#pragma once
// The toolkit's accessibility role codes and semantic action codes (the numbers travel in
// a11y::AccessNode::role and a11y::SemanticAction::code).

#include <cstdint>

namespace pelk_ui::a11y::role {
inline constexpr std::uint32_t kApplication = 2;
inline constexpr std::uint32_t kNavigationEntry = 6;
inline constexpr std::uint32_t kList = 8;
inline constexpr std::uint32_t kListItem = 9;
inline constexpr std::uint32_t kImage = 12;
inline constexpr std::uint32_t kVideo = 13;
inline constexpr std::uint32_t kButton = 17;
inline constexpr std::uint32_t kToggleButton = 18;
inline constexpr std::uint32_t kMenu = 21;
inline constexpr std::uint32_t kMenuItem = 22;
inline constexpr std::uint32_t kTextField = 25;      // one line
inline constexpr std::uint32_t kMultiLineText = 26;  // message inputs
inline constexpr std::uint32_t kHeading = 34;
}  // namespace pelk_ui::a11y::role

namespace pelk_ui::a11y::action {
inline constexpr std::uint32_t kClick = 0;
inline constexpr std::uint32_t kFocus = 1;
inline constexpr std::uint32_t kDefault = 2;
inline constexpr std::uint32_t kSetValue = 7;             // carries the new text
inline constexpr std::uint32_t kReplaceSelectedText = 8;  // carries the text to insert
}  // namespace pelk_ui::a11y::action
