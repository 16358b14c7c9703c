#pragma once
// The window frame's fixed sizes (window units) and its clamp. The pane rectangles themselves
// are in views/pane_geometry.hpp.

#include <algorithm>

namespace views {

// The sidebar: a rail of 68 and a panel of 248.
inline constexpr double kSidebarWidth = 316;
inline constexpr double kRailWidth = 68;
inline constexpr double kSidebarPanelWidth = 248;
// The thread or people pane.
inline constexpr double kDetailsWidth = 360;
// × scale.
inline constexpr double kHeaderHeight = 60;

// Below these logical widths the sidebar, and the right pane, slide over the conversation.
inline constexpr double kWideNavigationWidth = 760;
inline constexpr double kWideDetailsWidth = 1040;

// The composer: 14 in from the conversation's edges, 12 above the window's bottom, 76 high
// (× scale) for one line of 19 (× scale), growing with its draft up to 200 (× scale).
inline constexpr double kComposerInset = 14;
inline constexpr double kComposerMargin = 12;
inline constexpr double kComposerMinHeight = 76;
inline constexpr double kComposerMaxHeight = 200;
inline constexpr double kComposerLineHeight = 19;
inline constexpr double kComposerTextSize = 15;
// The draft is measured in the composer's width less 48, and never narrower than 40.
inline constexpr double kComposerTextPadding = 48;
inline constexpr double kComposerMinTextWidth = 40;

// x held within [lo, hi]; when the bounds cross (a very small window) lo wins, where
// std::clamp would be undefined.
inline double clamp_between(double x, double lo, double hi) {
    return std::max(lo, std::min(x, hi));
}

}  // namespace views
