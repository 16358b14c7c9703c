/*
 * Computes the rectangles of the call view: the wrapped control bar, the stage above it, and the
 * tiles in either a grid or a strip under a featured area. The functions keep no state and work
 * only from their arguments. The bar has to be laid out before call_stage, which takes the bar's
 * rectangle to find where the stage ends.
 */
#include "render_call/call_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace app {
namespace {

using pelk_ui::Rect;

constexpr double kBarBottomInset = 18;
constexpr double kStageAboveBar = 14;
constexpr double kMinAvailableWidth = 120;
constexpr double kStripGap = 12;
constexpr double kStripAboveGap = 14;
// Tiles between these aspects fit; wider or taller ones lose score in proportion.
constexpr double kWidestAspect = 2.4;
constexpr double kTallestAspect = 0.85;

double clamp(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}

}  // namespace

ControlBarGeometry layout_control_bar(const Rect& app, std::span<const double> widths,
                                      const CallControlLayout& m) {
    double gap = m.step2;
    double inset = m.step3;
    double available = std::max(app.width() - 2 * m.wide_spacing, kMinAvailableWidth);

    // Rows of indices into widths, with each row's width.
    std::vector<std::vector<std::size_t>> rows;
    std::vector<double> row_widths;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // Starts a new row when the next button and its gap would overflow. With 300 available, a
        // gap of 8 and three widths of 100, two make 208 and the third would make 316, so it
        // wraps. A button wider than the limit still gets a row of its own.
        if (rows.empty() || row_widths.back() + gap + widths[i] > available) {
            rows.emplace_back();
            row_widths.push_back(0);
        }
        if (!rows.back().empty()) row_widths.back() += gap;
        rows.back().push_back(i);
        row_widths.back() += widths[i];
    }

    ControlBarGeometry out;
    out.rows = rows.size();
    double widest =
        row_widths.empty() ? 0 : *std::max_element(row_widths.begin(), row_widths.end());
    double count = static_cast<double>(rows.size());
    double bar_width = widest + 2 * inset;
    // Gaps lie only between rows: two rows of height 40 with gap 8 and inset 12 give 80 + 8 + 24 =
    // 112. The max keeps the gap term from going negative when there are no rows.
    double bar_height = count * m.button_height + std::max(count - 1, 0.0) * gap + 2 * inset;
    double cx = app.center().x;
    out.bar = {cx - bar_width / 2, app.y1 - kBarBottomInset - bar_height, cx + bar_width / 2,
               app.y1 - kBarBottomInset};
    out.buttons.resize(widths.size());
    double y = out.bar.y0 + inset;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Each row is centred by its own width, so a short last row sits in the middle of the bar.
        double x = cx - row_widths[r] / 2;
        for (std::size_t i : rows[r]) {
            out.buttons[i] = {x, y, x + widths[i], y + m.button_height};
            x += widths[i] + gap;
        }
        y += m.button_height + gap;
    }
    return out;
}

Rect call_stage(const Rect& app, const Rect& bar, const CallControlLayout& m) {
    // Five percent of the width, held to 16..40: a width of 600 gives 30.
    double margin = clamp(app.width() * 0.05, 16, 40);
    double top = app.y0 + m.wide_spacing + m.title_height + m.step1 + m.small_height + m.step2;
    // Keeps the stage at least 1 high when the window is too short for the header and the bar.
    double bottom = std::max(bar.y0 - kStageAboveBar, top + 1);
    return {app.x0 + margin, top, app.x1 - margin, bottom};
}

CallLayout grid_layout(const Rect& s, std::size_t tiles) {
    CallLayout out;
    double w = s.width();
    double h = s.height();
    // Written as negations so that NaN sizes are rejected too; the result then has no tiles.
    if (!(w > 1) || !(h > 1)) return out;
    std::size_t n = std::max<std::size_t>(tiles, 1);
    double gap = clamp(std::min(w, h) * 0.05, 6, 16);

    std::size_t best_columns = 0;
    double best_score = 0, best_w = 0, best_h = 0;
    // Tries every column count and keeps the best score. For two tiles in 1000 by 500 the gap is
    // 16: one column gives 1000 by 242 tiles, scoring about 225 after the aspect penalty, while
    // two columns give 492 by 500, scoring 492, and win.
    for (std::size_t c = 1; c <= n; ++c) {
        // Division rounded up: 5 tiles in 2 columns need 3 rows.
        std::size_t r = (n + c - 1) / c;
        double tw = (w - gap * static_cast<double>(c - 1)) / static_cast<double>(c);
        double th = (h - gap * static_cast<double>(r - 1)) / static_cast<double>(r);
        if (!(tw > 0) || !(th > 0)) continue;
        double aspect = tw / th;
        double fit = aspect > kWidestAspect    ? kWidestAspect / aspect
                     : aspect < kTallestAspect ? aspect / kTallestAspect
                                               : 1;
        double score = std::min(tw, 1.6 * th) * fit;
        // Strictly greater: on a tie the smaller column count stays.
        if (best_columns == 0 || score > best_score) {
            best_columns = c;
            best_score = score;
            best_w = tw;
            best_h = th;
        }
    }
    if (best_columns == 0) return out;

    std::size_t c = best_columns;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t row = i / c;
        std::size_t column = i % c;
        // The last row may be short, and is centred by its real count: 5 tiles in 3 columns leave
        // 2 there.
        std::size_t in_row = std::min(c, n - row * c);
        double row_width =
            static_cast<double>(in_row) * best_w + static_cast<double>(in_row - 1) * gap;
        double x = s.x0 + (w - row_width) / 2 + static_cast<double>(column) * (best_w + gap);
        double y = s.y0 + static_cast<double>(row) * (best_h + gap);
        out.tiles.push_back({x, y, x + best_w, y + best_h});
    }
    return out;
}

CallLayout featured_layout(const Rect& s, std::size_t tiles) {
    CallLayout out;
    double w = s.width();
    double h = s.height();
    std::size_t n = std::max<std::size_t>(tiles, 1);
    // The strip takes 24% of the height within 88..190, but at most 40%: a height of 500 gives
    // 120, while 200 is raised to 88 and then capped at 80.
    double strip = std::min(clamp(h * 0.24, 88, 190), h * 0.4);
    double stage_bottom = std::max(s.y1 - strip - kStripAboveGap, s.y0 + 1);
    out.featured_stage = Rect{s.x0, s.y0, s.x1, stage_bottom};
    Rect strip_rect{s.x0, stage_bottom + kStripAboveGap, s.x1, s.y1};
    // The featured area is already set at this point, so a caller can receive it with no tiles.
    if (!(strip_rect.width() > 1) || !(strip_rect.height() > 1) || !(w > 1) || !(h > 1)) return out;

    double count = static_cast<double>(n);
    // Tiles share the width equally, up to 1.5 times the strip's height. Four tiles in 800 could
    // be 191 wide, but a strip 120 high caps them at 180; the row is then 756 and starts 22 in
    // from the left.
    double tile_width = clamp((w - kStripGap * (count - 1)) / count, 1, 1.5 * strip_rect.height());
    double row_width = count * tile_width + (count - 1) * kStripGap;
    double x = s.x0 + (w - row_width) / 2;
    for (std::size_t i = 0; i < n; ++i) {
        out.tiles.push_back({x, strip_rect.y0, x + tile_width, strip_rect.y1});
        x += tile_width + kStripGap;
    }
    return out;
}

}  // namespace app
