// The expanded call's geometry: grid column choice and centring, the featured stage with its
// strip, and the control bar's rows with the stage above them.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "render_call/call_geometry.hpp"

namespace {

using app::CallControlLayout;
using app::CallLayout;
using pelk_ui::Rect;

// Checks the call layout as plain rectangle arithmetic, with no app and no painting. Tables give a
// stage or window and the sizes worked out by hand; the layout functions are called with them and
// the resulting rectangles are measured. The grid and the featured stage are tested on their own,
// while the control bar's rectangle is passed on to call_stage, since the stage has to end above
// it. The tolerance takes up rounding from divisions such as 968 / 3, and edges that should pass
// through unchanged are compared exactly.
constexpr double kEps = 1e-6;

// Counts the tiles level with the first one. That equals the column count because a short row can
// only be the last. With no tiles the loop does not run and the result is 0.
std::size_t columns_of(const CallLayout& layout) {
    std::size_t n = 0;
    for (const Rect& r : layout.tiles) n += std::abs(r.y0 - layout.tiles.front().y0) < kEps ? 1 : 0;
    return n;
}

// Counts distinct tops. Rounding to thousandths keeps tiles of one row together when their tops
// differ by a rounding error.
std::size_t rows_of(const CallLayout& layout) {
    std::set<long> tops;
    for (const Rect& r : layout.tiles) tops.insert(std::lround(r.y0 * 1000));
    return tops.size();
}

TEST(rendercall_Grid, ColumnCountAndTileSizeFollowTheScoreFor1To13Tiles) {
    struct Row {
        Rect stage;
        std::size_t tiles, columns, rows;
        double width, height;
    };
    const Rect wide{20, 70, 1020, 670};  // 1000 by 600: gap 16
    const Rect tall{10, 10, 410, 710};   // 400 by 700: gap 16
    const Rect small{0, 0, 900, 500};    // 900 by 500: gap 16 (25 clamped)
    // Each size is the stage less its gaps, divided evenly. Five tiles in the wide stage take 3
    // columns and 2 rows: (1000 - 2 * 16) / 3 = 322.67 wide and (600 - 16) / 2 = 292 high.
    // Thirteen in the tall stage take 2 columns and 7 rows: 192 wide and (700 - 6 * 16) / 7 =
    // 86.29 high.
    const Row rows[] = {
        {small, 1, 1, 1, 900, 500},
        {wide, 1, 1, 1, 1000, 600},
        {wide, 2, 2, 1, 492, 600},
        {wide, 3, 2, 2, 492, 292},
        {wide, 4, 2, 2, 492, 292},  // beats 4 columns of 238 by 600 (too tall) and 3
        {wide, 5, 3, 2, 968.0 / 3, 292},
        {wide, 6, 3, 2, 968.0 / 3, 292},
        {wide, 7, 3, 3, 968.0 / 3, 568.0 / 3},
        {wide, 8, 3, 3, 968.0 / 3, 568.0 / 3},
        {wide, 9, 3, 3, 968.0 / 3, 568.0 / 3},
        {wide, 10, 4, 3, 238, 568.0 / 3},
        {wide, 11, 4, 3, 238, 568.0 / 3},
        {wide, 12, 4, 3, 238, 568.0 / 3},
        {wide, 13, 4, 4, 238, 138},
        {tall, 2, 1, 2, 400, 342},
        {tall, 4, 1, 4, 400, 163},
        {tall, 5, 2, 3, 192, 668.0 / 3},
        {tall, 13, 2, 7, 192, 604.0 / 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.tiles) + " tiles in " + std::to_string(row.stage.width()) +
                     " by " + std::to_string(row.stage.height()));
        CallLayout layout = app::grid_layout(row.stage, row.tiles);
        EXPECT_FALSE(layout.featured());
        ASSERT_EQ(layout.tiles.size(), row.tiles);
        EXPECT_EQ(columns_of(layout), row.columns);
        EXPECT_EQ(rows_of(layout), row.rows);
        // The size holds for the short last row too: its tiles are not stretched to fill the
        // width.
        for (const Rect& r : layout.tiles) {
            EXPECT_NEAR(r.width(), row.width, kEps);
            EXPECT_NEAR(r.height(), row.height, kEps);
            EXPECT_GE(r.x0, row.stage.x0 - kEps);
            EXPECT_LE(r.x1, row.stage.x1 + kEps);
            EXPECT_GE(r.y0, row.stage.y0 - kEps);
            EXPECT_LE(r.y1, row.stage.y1 + kEps);
        }
        EXPECT_NEAR(layout.tiles.front().y0, row.stage.y0, kEps);
    }
}

TEST(rendercall_Grid, EveryRowAndTheShortLastRowAreCentredWithTheGapBetweenTiles) {
    const Rect stage{20, 70, 1020, 670};
    // Each of these counts leaves a short last row in this stage: 2 + 1, 3 + 2, 3 + 3 + 1, 4 + 4 +
    // 2 and 4 + 4 + 4 + 1.
    for (std::size_t n : {3u, 5u, 7u, 10u, 13u}) {
        SCOPED_TRACE(std::to_string(n) + " tiles");
        CallLayout layout = app::grid_layout(stage, n);
        ASSERT_EQ(layout.tiles.size(), n);
        std::size_t columns = columns_of(layout);
        for (std::size_t first = 0; first < n; first += columns) {
            // Cut off at the last tile. For seven tiles the third row starts at 6 and min(9, 7) -
            // 1 is 6 again, so one tile is both ends of its row and has no gap to check.
            std::size_t last = std::min(first + columns, n) - 1;
            const Rect& a = layout.tiles[first];
            const Rect& b = layout.tiles[last];
            EXPECT_NEAR((a.x0 + b.x1) / 2, stage.center().x, kEps) << "row from tile " << first;
            for (std::size_t i = first; i < last; ++i) {
                EXPECT_NEAR(layout.tiles[i + 1].x0 - layout.tiles[i].x1, 16, kEps);
            }
        }
    }
    // Five tiles: three above, two centred below.
    CallLayout five = app::grid_layout(stage, 5);
    // Two tiles and their gap take 661.33 of the 1000, so half of the remaining 338.67 lies to the
    // left and the row starts at about 189.33.
    EXPECT_NEAR(five.tiles[3].x0, stage.x0 + (1000 - (2 * 968.0 / 3 + 16)) / 2, kEps);
    EXPECT_NEAR(five.tiles[3].y0, stage.y0 + 292 + 16, kEps);
}

TEST(rendercall_Grid, AStageOfOnePixelOrLessHasNoTiles) {
    // The limit applies to either side: one stage is too narrow, the other too low.
    EXPECT_TRUE(app::grid_layout({0, 0, 1, 500}, 4).tiles.empty());
    EXPECT_TRUE(app::grid_layout({0, 0, 500, 0.5}, 4).tiles.empty());
    EXPECT_EQ(app::grid_layout({0, 0, 300, 200}, 0).tiles.size(), 1u);  // nobody yet: one slot
}

TEST(rendercall_Featured,
     TheStripSitsUnderTheFeaturedStageCentredAndAtMostOneAndAHalfTimesItsHeight) {
    struct Row {
        const char* name;
        Rect stage;
        std::size_t tiles;
        double strip;       // the strip's height
        double tile_width;  // each strip tile
    };
    // The strip is 144 for a height of 600, with limits at both ends. At 200 the minimum of 88
    // would exceed 0.4 of the stage, so 80 holds. Tiles are 1.5 times as wide as high, 216 for
    // 144, unless the width runs out: thirteen tiles with twelve gaps of 12 get 456 / 13, about
    // 35.08.
    const Row rows[] = {
        {"three tiles, 600 high", {0, 100, 1000, 700}, 3, 144, 216},
        {"short stage: at least 88, at most 0.4 of it", {0, 0, 1000, 200}, 2, 80, 120},
        {"tall stage: at most 190", {0, 0, 1000, 1000}, 2, 190, 285},
        {"many tiles share the width", {0, 0, 600, 600}, 13, 144, (600 - 12 * 12) / 13.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallLayout layout = app::featured_layout(row.stage, row.tiles);
        ASSERT_TRUE(layout.featured());
        const Rect& featured = *layout.featured_stage;
        EXPECT_EQ(featured.x0, row.stage.x0);
        EXPECT_EQ(featured.x1, row.stage.x1);
        EXPECT_EQ(featured.y0, row.stage.y0);
        // The featured stage gives up the strip and a gap of 14: in the first row it ends at 700 -
        // 144 - 14 = 542, and the strip runs from 556 to 700.
        EXPECT_NEAR(featured.y1, row.stage.y1 - row.strip - 14, kEps);
        ASSERT_EQ(layout.tiles.size(), row.tiles);
        for (const Rect& r : layout.tiles) {
            EXPECT_NEAR(r.y0, featured.y1 + 14, kEps);
            EXPECT_NEAR(r.y1, row.stage.y1, kEps);
            EXPECT_NEAR(r.width(), row.tile_width, kEps);
        }
        EXPECT_NEAR((layout.tiles.front().x0 + layout.tiles.back().x1) / 2, row.stage.center().x,
                    kEps);
    }
}

TEST(rendercall_Featured, AStageTooSmallForAStripKeepsTheFeaturedStageAndNoTiles) {
    // One pixel of height leaves no room for a strip. The featured stage is still set, so the
    // layout keeps counting as featured.
    CallLayout layout = app::featured_layout({0, 0, 800, 1}, 3);
    ASSERT_TRUE(layout.featured());
    EXPECT_TRUE(layout.tiles.empty());
}

TEST(rendercall_Controls, ControlsFillRowsWithinTheWidthAndTheStageEndsAboveTheBar) {
    struct Row {
        const char* name;
        double app_width;
        std::size_t rows;
        std::vector<std::size_t> first_of_row;  // index of the first control of each row
    };
    const std::vector<double> widths = {60, 70, 80, 75, 55};
    // At 300 the first three controls need 60 + 70 + 80 and two gaps of 8, 226 in all; a fourth
    // would make it 309, so it wraps. At 60 even a control wider than the window gets a row of its
    // own and is not dropped.
    const Row rows[] = {
        {"wide window: one row", 1280, 1, {0}},
        {"narrow window: two rows", 300, 2, {0, 3}},
        {"narrower than any control: one per row", 60, 5, {0, 1, 2, 3, 4}},
    };
    CallControlLayout m;  // step 2 gap 8, step 3 inset 12, buttons 32, wide spacing 24
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rect window{0, 0, row.app_width, 800};
        app::ControlBarGeometry bar = app::layout_control_bar(window, widths, m);
        EXPECT_EQ(bar.rows, row.rows);
        ASSERT_EQ(bar.buttons.size(), widths.size());
        EXPECT_EQ(bar.bar.y1, 800 - 18);
        double rows_count = static_cast<double>(row.rows);
        // Rows of 32 with 8 between them and an inset of 12 above and below: 56 for one row, 96
        // for two, 216 for five.
        EXPECT_NEAR(bar.bar.height(), rows_count * 32 + (rows_count - 1) * 8 + 24, kEps);
        EXPECT_NEAR(bar.bar.center().x, window.center().x, kEps);
        for (std::size_t r = 0; r < row.first_of_row.size(); ++r) {
            std::size_t first = row.first_of_row[r];
            // A row ends just before the next one begins, and the final row ends at the last
            // control.
            std::size_t last =
                r + 1 < row.first_of_row.size() ? row.first_of_row[r + 1] - 1 : widths.size() - 1;
            EXPECT_NEAR(bar.buttons[first].y0, bar.bar.y0 + 12 + static_cast<double>(r) * 40, kEps);
            EXPECT_NEAR((bar.buttons[first].x0 + bar.buttons[last].x1) / 2, window.center().x,
                        kEps);
            for (std::size_t i = first; i <= last; ++i) {
                EXPECT_EQ(bar.buttons[i].y0, bar.buttons[first].y0);
                EXPECT_NEAR(bar.buttons[i].width(), widths[i], kEps);
            }
        }
        Rect stage = app::call_stage(window, bar.bar, m);
        // The stage stops 14 above the bar but keeps at least one pixel of height. With one row
        // the bar starts at 726 and the stage ends at 712; with five they are at 566 and 552.
        EXPECT_NEAR(stage.y1, std::max(bar.bar.y0 - 14, stage.y0 + 1), kEps);
        EXPECT_NEAR(stage.y0, 24 + 25 + 4 + 15 + 8, kEps);
    }
}

TEST(rendercall_Controls, TheStageMarginIsFivePercentOfTheWidthBetween16And40) {
    CallControlLayout m;
    // Much narrower than the window on purpose: the side margins come from the window's width, not
    // from the bar.
    Rect bar{0, 700, 10, 780};
    struct Row {
        double width, margin;
    };
    // Five percent of 1280 is 64, cut to 40; of 600 it is 30, within the limits; of 200 it is 10,
    // raised to 16.
    for (const Row& row : {Row{1280, 40}, Row{600, 30}, Row{200, 16}}) {
        SCOPED_TRACE(row.width);
        Rect stage = app::call_stage({0, 0, row.width, 800}, bar, m);
        EXPECT_NEAR(stage.x0, row.margin, kEps);
        EXPECT_NEAR(stage.x1, row.width - row.margin, kEps);
    }
}

}  // namespace
