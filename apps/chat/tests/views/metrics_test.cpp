// Control and row heights, attachment card sizes and the avatar block in a tile.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelk_ui/text_metrics.hpp"
#include "views/i18n_text.hpp"
#include "views/metrics.hpp"

namespace {

using model::Attachment;
using pelk_ui::Rect;
using pelk_ui::Size;
using pelk_ui::text_render::TextRenderer;
using pelk_ui::theme::Theme;

// Checks the sizes that the chat's layout is built from: attachment cards, the avatar block in a
// tile, and the heights of controls and rows. Cards are computed from pixel dimensions and column
// width alone, while the control heights also depend on measured text and the theme's spacing.
// Expected values are worked out by hand or rebuilt from the same renderer and theme.
Attachment image(std::uint32_t w, std::uint32_t h) {
    return {Attachment::Image{"a.png", "b", w, h}};
}
Attachment video(std::uint32_t w, std::uint32_t h) {
    return {Attachment::Video{"v.mp4", "b", w, h, 9}};
}
Attachment file() {
    return {Attachment::File{"f.pdf", "b", 12}};
}

TEST(views_CardSize, TableOfKindsAndColumns) {
    struct Row {
        const char* name;
        Attachment attachment;
        double max_width;
        double scale;
        Size size;
        double height_with_caption;
    };
    // About 373.33, just under the width cap of 380, so the height cap decides.
    const double wide_video = 210.0 * 16 / 9;
    // An image is fitted into the column, 380 wide and 210 high at most: 4000 by 1000 becomes 380
    // by 380 / 4 = 95. It may also grow, as 1 by 1 becomes 210 by 210. The caption adds 24 times
    // the scale, so scale 2 gives 95 + 48 = 143. If either dimension of a video is 0, 16:9 is
    // assumed: 300 * 9 / 16 = 168.75. A file card is 58 times the scale high, plus 12 times the
    // scale: 116 + 24 = 140.
    const std::vector<Row> rows = {
        {"wide image limited by the width cap", image(4000, 1000), 600, 1, {380, 95}, 119},
        {"tall image limited by the height cap", image(1000, 4000), 600, 1, {52.5, 210}, 234},
        {"image in a narrow column", image(400, 200), 100, 1, {100, 50}, 74},
        {"zero-sized image counts as 1 by 1", image(0, 0), 600, 1, {210, 210}, 234},
        {"image caption is scaled, limits are not", image(4000, 1000), 600, 2, {380, 95}, 143},
        {"video of unknown size, 300 column", video(0, 0), 300, 1, {300, 168.75}, 192.75},
        {"video of unknown size, 500 column", video(0, 0), 500, 1, {wide_video, 210}, 234},
        {"video with one dimension unknown", video(640, 0), 300, 1, {300, 168.75}, 192.75},
        {"video of known size follows the image rule", video(1000, 4000), 600, 1, {52.5, 210}, 234},
        {"file card at scale 2", file(), 200, 2, {200, 116}, 140},
        {"file card width cap", file(), 800, 1, {360, 58}, 70},
        {"negative column gives an empty card", image(400, 200), -50, 1, {0, 0}, 24},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Size size = views::attachment_card_size(row.attachment, row.max_width, row.scale);
        EXPECT_NEAR(size.width, row.size.width, 1e-9);
        EXPECT_NEAR(size.height, row.size.height, 1e-9);
        EXPECT_NEAR(views::attachment_card_height(row.attachment, row.max_width, row.scale),
                    row.height_with_caption, 1e-9);
    }
}

TEST(views_CardSize, VideoFallbackWidthIsSixteenNinthsOfTheHeightCap) {
    // The column of 1000 is wider than the cap, so it has no influence on the result.
    Size size = views::fit_video_card(0, 0, 1000);
    EXPECT_NEAR(size.width, 373.3333, 1e-4);
    EXPECT_EQ(size.height, 210);
}

TEST(views_AvatarCaption, CentresTheBlockAndNeverRisesAboveTheInset) {
    // Tile 0..200, inset 10, reserve 20: top 10, available 150, block 2×30 + 10 + 20 = 90.
    auto centred = views::center_avatar_caption({0, 0, 100, 200}, 30, 20, 20, 10);
    // The spare height is 150 - 90 = 60, half of which goes above the block. The block therefore
    // starts at 10 + 30 = 40, and the avatar's centre lies one radius lower, at 70.
    EXPECT_DOUBLE_EQ(centred.avatar_center_y, 10 + 30 + 30);
    EXPECT_DOUBLE_EQ(centred.caption_top, 40 + 60 + 10);
    // A tile too short for the block keeps the avatar at the top inset.
    auto cramped = views::center_avatar_caption({0, 50, 100, 90}, 30, 20, 20, 10);
    // The tile runs from 50 to 90 and the block is 90 high, so centring would move it upwards; it
    // starts at 50 + 10 = 60 instead. The caption then begins at 130, below the tile's bottom
    // edge.
    EXPECT_DOUBLE_EQ(cramped.avatar_center_y, 60 + 30);
    EXPECT_DOUBLE_EQ(cramped.caption_top, 60 + 60 + 10);
}

class views_Metrics : public ::testing::Test {
  protected:
    TextRenderer renderer;
    // The same sample text that the expected heights are based on, so both sides share the font's
    // line height.
    double ag(double size) { return renderer.measure("Ag", size).height; }
};

TEST_F(views_Metrics, HeightsFollowTextAndSpacingWithTheirMinimums) {
    Theme theme = Theme::dark(1);
    EXPECT_DOUBLE_EQ(
        views::control_height(theme),
        std::max(pelk_ui::text_metrics::line_height_px(12, 1) + 2 * theme.step(1), 22.0));
    EXPECT_DOUBLE_EQ(views::button_height(renderer, theme),
                     std::max(ag(12.5) + 2 * theme.step(1), 26.0));
    EXPECT_DOUBLE_EQ(views::row_height_two_lines(renderer, theme),
                     std::max(ag(13) + ag(11) + 2 * theme.step(3), 56.0));
    // The header is the only one of these four heights without a minimum.
    EXPECT_DOUBLE_EQ(views::message_header_height(renderer, theme),
                     renderer.measure_weighted("Ag", 14.5, 2, 0).height + theme.step(1));

    // With no spacing the minimums hold.
    Theme tight = theme;
    // Zero spacing leaves just the text heights, which are below the minimums of 22, 26 and 56.
    tight.spacing = {0, 0, 0, 0, 0};
    EXPECT_EQ(views::control_height(tight), 22);
    EXPECT_EQ(views::button_height(renderer, tight), 26);
    EXPECT_EQ(views::row_height_two_lines(renderer, tight), 56);
    // Wide spacing lifts them above the minimums.
    Theme loose = theme;
    // step(n) reads the n-th entry counted from one, so step(1) is 20 and step(3) is 40. The
    // padding alone is then 2 * 20 = 40 or 2 * 40 = 80, and any text height takes the result above
    // that.
    loose.spacing = {20, 20, 40, 40, 40};
    EXPECT_GT(views::control_height(loose), 40);
    EXPECT_GT(views::button_height(renderer, loose), 40);
    EXPECT_GT(views::row_height_two_lines(renderer, loose), 80);
}

TEST_F(views_Metrics, ControlHeightUsesTheScaledLineHeight) {
    Theme theme = Theme::dark(1.5f);
    // The spacing is set after the theme is built and is used as it stands: the padding is 2 * 10
    // = 20, not multiplied by 1.5 again.
    theme.spacing = {10, 10, 10, 10, 10};
    EXPECT_DOUBLE_EQ(views::control_height(theme),
                     pelk_ui::text_metrics::line_height_px(12, 1.5) + 20);
}

TEST_F(views_Metrics, AddCategoryChipFitsItsLocalisedLabel) {
    Theme theme = Theme::dark(1);
    // Measures the translated label, so the expected width follows a change in the catalogue.
    Size label = renderer.measure(views::i18n_text("chat-sidebar-add-category"), 11);
    Size chip = views::add_category_chip_size(renderer, theme);
    EXPECT_DOUBLE_EQ(chip.width, std::max(label.width + 2 * theme.step(2), 106.0));
    EXPECT_DOUBLE_EQ(chip.height,
                     std::max({label.height + 2 * theme.step(1), double(theme.chip_height), 22.0}));

    // Removes the theme's chip height and the padding from the contest, leaving the label against
    // the fixed minimums of 106 and 22.
    theme.chip_height = 10;
    theme.spacing = {0, 0, 0, 0, 0};
    Size small = views::add_category_chip_size(renderer, theme);
    EXPECT_EQ(small.width, std::max(label.width, 106.0));
    EXPECT_EQ(small.height, std::max(label.height, 22.0));

    // Only the second entry is set, which is step(2), the horizontal padding: 2 * 200 = 400 is
    // added to the label.
    theme.spacing = {0, 200, 0, 0, 0};
    EXPECT_DOUBLE_EQ(views::add_category_chip_size(renderer, theme).width, label.width + 400);
}

}  // namespace
