/*
 * Turns the self view's rectangle into the rest of the overlay: the frame is that rectangle grown
 * outwards, and the buttons and roster cells are then measured from it. Nothing is stored, so the
 * parts line up only when a caller passes the same surface, and the frame floating_frame made from
 * it, to the other functions. Roster rows hang from the surface's bottom edge but buttons from the
 * frame's, so an opening roster moves the buttons down and leaves the cells in place.
 */
#include "render_call/floating_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace app {
namespace {

constexpr double kRosterClosed = 116;
constexpr double kRosterGrowth = 40;
constexpr double kNarrowFrame = 300;
constexpr double kButtonInset = 12;
constexpr double kButtonTop = 34;
constexpr double kButtonBottom = 6;
constexpr double kMinButton = 24;
constexpr double kCell = 42;
constexpr double kRosterPadding = 28;

}  // namespace

double floating_roster_height(double roster_value) {
    // std::clamp would let a NaN through into the frame's bottom edge; every non-finite value
    // counts as closed, infinity included.
    double v = std::isfinite(roster_value) ? std::clamp(roster_value, 0.0, 1.0) : 0.0;
    return kRosterClosed + kRosterGrowth * v;
}

pelk_ui::Rect floating_frame(const pelk_ui::Rect& surface, double roster_value) {
    return {surface.x0 - kFloatingSideMargin, surface.y0 - kFloatingTopChrome,
            surface.x1 + kFloatingSideMargin, surface.y1 + floating_roster_height(roster_value)};
}

std::vector<pelk_ui::Rect> floating_button_rects(const pelk_ui::Rect& frame, double gap) {
    // With a gap of 8, a frame 324 wide gives four buttons of (324 - 24 - 24) / 4 = 69, and one
    // 280 wide gives two of (280 - 24 - 8) / 2 = 124.
    std::size_t n = frame.width() < kNarrowFrame ? 2 : 4;
    double width =
        std::max((frame.width() - 2 * kButtonInset - double(n - 1) * gap) / double(n), kMinButton);
    std::vector<pelk_ui::Rect> rects;
    rects.reserve(n);
    double x = frame.x0 + kButtonInset;
    for (std::size_t i = 0; i < n; ++i) {
        rects.push_back({x, frame.y1 - kButtonTop, x + width, frame.y1 - kButtonBottom});
        x += width + gap;
    }
    return rects;
}

std::size_t floating_roster_columns(const pelk_ui::Rect& frame) {
    double columns = std::floor((frame.width() - kRosterPadding) / kCell);
    // Testing before the cast keeps a negative count from a tiny frame out of the unsigned type,
    // and the floor of 1 keeps floating_roster_cell from dividing by zero.
    return columns >= 1 ? static_cast<std::size_t>(columns) : 1;
}

pelk_ui::Point floating_roster_cell(const pelk_ui::Rect& frame, const pelk_ui::Rect& surface,
                                    std::size_t n) {
    std::size_t columns = floating_roster_columns(frame);
    // In a frame 324 wide there are 7 columns, so n = 9 lands in column 2 of row 1: 29 + 84 = 113
    // from the frame's left edge and 51 + 42 = 93 below the surface.
    double column = double(n % columns);
    double row = double(n / columns);
    return {frame.x0 + 29 + kCell * column, surface.y1 + 51 + kCell * row};
}

std::string floating_call_summary(bool roster_shown, std::size_t tiles, std::size_t voice_members) {
    // The limit itself is already closed: 12 tiles can show the open arrow, 13 cannot, whatever
    // roster_shown says.
    std::string arrow = roster_shown && tiles < kFloatingRosterLimit ? "▾" : "▸";
    return arrow + " " + std::to_string(tiles) + " in call · " +
           (voice_members <= 3 ? "peer-to-peer" : "host relay");
}

}  // namespace app
