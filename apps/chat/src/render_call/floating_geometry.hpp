#pragma once
// The floating call overlay's geometry as pure functions: its frame around the self view, the
// roster's cells, the row of buttons and the summary line. Window units.

#include <cstddef>
#include <string>
#include <vector>

#include "pelk_ui/geometry.hpp"

namespace app {

// The chrome around the self view: the title bar above, margins at the sides, and below it
// the summary, the roster (growing as it opens) and the buttons.
inline constexpr double kFloatingSideMargin = 12;
inline constexpr double kFloatingTopChrome = 40;
// Past this many tiles the roster stays closed.
inline constexpr std::size_t kFloatingRosterLimit = 13;

// 116 below the self view with the roster closed, 156 fully open (the value clamped to 0..1).
double floating_roster_height(double roster_value);
// The self view grown by the chrome.
pelk_ui::Rect floating_frame(const pelk_ui::Rect& surface, double roster_value);

// The button rectangles at the frame's foot: two when the frame is narrower than 300, else
// four, sharing the width less the margins and gaps, each at least 24 wide.
std::vector<pelk_ui::Rect> floating_button_rects(const pelk_ui::Rect& frame, double gap);
// A button shows its label from this width on, its icon below it.
inline constexpr double kFloatingLabelWidth = 58;

// The centre of the roster cell of the n-th other participant (0 is the first after the local
// user), in reading order.
pelk_ui::Point floating_roster_cell(const pelk_ui::Rect& frame, const pelk_ui::Rect& surface,
                                    std::size_t n);
std::size_t floating_roster_columns(const pelk_ui::Rect& frame);

// "▾ 3 in call · peer-to-peer": the arrow says whether the roster is shown; more than three
// members are labelled as relayed (a label only: the transport is the same).
std::string floating_call_summary(bool roster_shown, std::size_t tiles, std::size_t voice_members);

}  // namespace app
