// The drawing wrappers: what reaches the scene, and what does not.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pelk_ui/richtext.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/theme.hpp"
#include "views/colors.hpp"
#include "views/draw.hpp"

namespace {

using namespace pelk_ui;
using namespace pelk_ui::surface;

// Calls the drawing wrappers, the avatar painter and the message text shaper against scenes that
// keep a record instead of painting, then compares that record with what the arguments should
// produce. Two kinds of scene take part: SpyScene keeps the raw calls a wrapper makes, while
// RecordingScene keeps the finished operations. A case that must draw nothing, or must adjust a
// radius, goes through both, so the wrapper's own behaviour can be told apart from the scene's.
// Each case starts from a fresh or cleared scene, because the checks rely on the number and
// position of the recorded entries.
const Affine kId = Affine::identity();
const Color kRed = Color::rgb8(255, 0, 0);

// Records every call exactly as the wrappers make it: unlike RecordingScene it neither drops
// empty shapes nor clamps radii, so it shows what the wrappers themselves do.
class SpyScene : public Scene {
  public:
    // One entry per call, with its geometry squeezed into the one rectangle: a circle stores its
    // centre in both corners, and a line stores its two end points. Fields a call has no value for
    // stay 0, so a fill always has width 0. The defaulted comparison is exact on doubles, which
    // means a NaN that reached the scene would never compare equal. Transform and colour are not
    // kept.
    struct Call {
        std::string what;
        Rect rect;
        double radius = 0;
        double width = 0;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;

    void fill_rect(const Affine&, const Rect& r, const Color&) override {
        calls.push_back({"fill_rect", r});
    }
    void fill_rounded_rect(const Affine&, const Rect& r, double radius, const Color&) override {
        calls.push_back({"fill_rounded_rect", r, radius});
    }
    void stroke_rounded_rect(const Affine&, const Rect& r, double radius, double width,
                             const Color&) override {
        calls.push_back({"stroke_rounded_rect", r, radius, width});
    }
    void fill_circle(const Affine&, Point c, double radius, const Color&) override {
        calls.push_back({"fill_circle", {c.x, c.y, c.x, c.y}, radius});
    }
    void stroke_circle(const Affine&, Point c, double radius, double width, const Color&) override {
        calls.push_back({"stroke_circle", {c.x, c.y, c.x, c.y}, radius, width});
    }
    void stroke_line(const Affine&, Point a, Point b, double width, const Color&) override {
        calls.push_back({"stroke_line", {a.x, a.y, b.x, b.y}, 0, width});
    }
    void push_clip(const Affine&, const Rect& r) override { calls.push_back({"push_clip", r}); }
    void pop_clip() override { calls.push_back({"pop_clip", {}}); }
    void push_layer(const Affine&, const Rect& r, float) override {
        calls.push_back({"push_layer", r});
    }
    void draw_text(const Affine&, Point, const text_render::ShapedText&, const Color&) override {
        calls.push_back({"draw_text", {}});
    }
    void draw_image(const Affine&, const Rect& r, const ImageHandle&, const Rect&,
                    double) override {
        calls.push_back({"draw_image", r});
    }
};

// Radius 4 and stroke width 1 are valid on their own, so when nothing is drawn the rectangle must
// be the reason.
void draw_every_shape(Scene& scene, const Rect& rect) {
    views::fill_rect(scene, kId, rect, kRed);
    views::fill_rounded_rect(scene, kId, rect, kRed, 4);
    views::stroke_rounded_rect(scene, kId, rect, kRed, 4, 1);
}

TEST(views_Draw, NothingIsDrawnForNonPositiveSizes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        Rect rect;
    };
    // Rectangles are given as two corners, so {30, 10, 10, 30} has width 10 - 30 = -20. The NaN
    // corner gives a NaN width, for which both "<= 0" and "> 0" are false; a wrapper that only
    // rejected widths "<= 0" would let it through.
    const std::vector<Row> rows = {
        {"zero width", {10, 10, 10, 30}},     {"zero height", {10, 10, 30, 10}},
        {"negative width", {30, 10, 10, 30}}, {"negative height", {10, 30, 30, 10}},
        {"NaN corner", {0, 0, nan, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SpyScene spy;
        draw_every_shape(spy, row.rect);
        // The spy proves that the wrapper itself stayed silent, since RecordingScene would drop an
        // empty shape anyway.
        EXPECT_TRUE(spy.calls.empty());
        RecordingScene recording;
        draw_every_shape(recording, row.rect);
        EXPECT_TRUE(recording.ops().empty());
    }

    // Radius and stroke width are each enough to suppress a shape: one stroked circle has radius 0
    // with width 1, the other radius 3 with width 0. The last call has a proper 10 by 10
    // rectangle, so only its zero width can stop it.
    SpyScene spy;
    views::fill_circle(spy, kId, kRed, 5, 5, 0);
    views::fill_circle(spy, kId, kRed, 5, 5, -2);
    views::stroke_circle(spy, kId, kRed, 5, 5, 0, 1);
    views::stroke_circle(spy, kId, kRed, 5, 5, 3, 0);
    views::stroke_rounded_rect(spy, kId, {0, 0, 10, 10}, kRed, 2, 0);
    EXPECT_TRUE(spy.calls.empty());
}

TEST(views_Draw, RadiusIsClampedToHalfTheShorterSide) {
    struct Row {
        const char* name;
        Rect rect;
        double radius;
        double drawn;
    };
    // The limit is min(width, height) / 2: a 100 by 20 shape asked for radius 50 gets 20 / 2 = 10,
    // and a 30 by 200 shape asked for 40 gets 30 / 2 = 15. Negative and NaN radii end up as 0, and
    // the shape is still drawn.
    const std::vector<Row> rows = {
        {"radius within the shape", {0, 0, 100, 40}, 6, 6},
        {"radius beyond half the height gives a pill", {0, 0, 100, 20}, 50, 10},
        {"radius beyond half the width of a tall shape", {0, 0, 30, 200}, 40, 15},
        {"negative radius is square", {0, 0, 100, 20}, -3, 0},
        {"NaN radius is square", {0, 0, 100, 20}, std::nan(""), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SpyScene spy;
        views::fill_rounded_rect(spy, kId, row.rect, kRed, row.radius);
        views::stroke_rounded_rect(spy, kId, row.rect, kRed, row.radius, 2);
        // Stops the row here if a call is absent, because the next lines index into the list.
        ASSERT_EQ(spy.calls.size(), 2u);
        EXPECT_EQ(spy.calls[0], (SpyScene::Call{"fill_rounded_rect", row.rect, row.drawn, 0}));
        // The stroke gets the same radius as the fill; its width of 2 does not enter the clamping.
        EXPECT_EQ(spy.calls[1], (SpyScene::Call{"stroke_rounded_rect", row.rect, row.drawn, 2}));

        RecordingScene recording;
        views::fill_rounded_rect(recording, kId, row.rect, kRed, row.radius);
        ASSERT_EQ(recording.ops().size(), 1u);
        EXPECT_EQ(std::get<op::FillRoundedRect>(recording.ops()[0]).radius, row.drawn);
    }
}

TEST(views_Draw, LinesAreHorizontalAndOnePixelWide) {
    RecordingScene scene;
    // The arguments are the two x positions and then a single y, so a slanted line cannot be
    // expressed, and no width is passed.
    views::stroke_line(scene, kId, kRed, 4, 40, 12.5);
    ASSERT_EQ(scene.ops().size(), 1u);
    const auto& line = std::get<op::StrokeLine>(scene.ops()[0]);
    EXPECT_EQ(line.from, (Point{4, 12.5}));
    EXPECT_EQ(line.to, (Point{40, 12.5}));
    EXPECT_EQ(line.width, 1);
}

TEST(views_Draw, ClipIsOpenedForTheCallerToClose) {
    RecordingScene scene;
    views::push_clip(scene, kId, {0, 0, 50, 60});
    // The depth stays at 1 after the wrapper returns, so a caller that forgets to pop would clip
    // whatever it draws next.
    EXPECT_EQ(scene.clip_depth(), 1);
    ASSERT_EQ(scene.ops().size(), 1u);
    const auto& clip = std::get<op::PushClip>(scene.ops()[0]);
    EXPECT_EQ(clip.rect, (Rect{0, 0, 50, 60}));
    EXPECT_EQ(clip.opacity, 1.0f);
}

TEST(views_Draw, TextIsPlacedInsideTheTransformAndMeasured) {
    text_render::TextRenderer renderer;
    RecordingScene scene;
    // A scaled transform: the position is in the caller's units, so it is scaled too.
    Affine scaled = Affine::scale(2).then_translate(100, 0);
    // Here the order is weight 2, then 0, then size 14, then the position (10, 20), whereas
    // measure_weighted takes the size before the weight. They are all plain numbers, so swapping
    // them would still compile.
    Size size =
        views::draw_text_weighted_at(scene, renderer, scaled, "Hello", kRed, 2, 0, 14, 10, 20);
    // The returned size is in the caller's units: the scale of 2 in the transform does not double
    // it.
    EXPECT_EQ(size, renderer.measure_weighted("Hello", 14, 2, 0));
    ASSERT_EQ(scene.ops().size(), 1u);
    const auto& text = std::get<op::DrawText>(scene.ops()[0]);
    EXPECT_EQ(text.text, "Hello");
    EXPECT_EQ(text.weight, 2);
    EXPECT_EQ(text.font_size, 14);
    // Only the transformed point is checked, which leaves the wrapper free to put the position in
    // the transform or in the origin. Scaling comes first: (10, 20) becomes (20, 40), then (120,
    // 40). Translating first would give x = 220.
    Point origin = text.transform.apply(text.origin);
    EXPECT_DOUBLE_EQ(origin.x, 100 + 2 * 10);
    EXPECT_DOUBLE_EQ(origin.y, 2 * 20);

    scene.clear();
    Size plain = views::draw_text(scene, renderer, kId, "Hi", kRed, 12, 0, 0);
    EXPECT_EQ(plain, renderer.measure("Hi", 12));
    ASSERT_EQ(scene.ops().size(), 1u);
    EXPECT_EQ(std::get<op::DrawText>(scene.ops()[0]).weight, 0);

    scene.clear();
    EXPECT_EQ(views::draw_text(scene, renderer, kId, "", kRed, 12, 5, 5), (Size{0, 0}));
    EXPECT_TRUE(scene.ops().empty());
}

TEST(views_Avatar, PresenceDotSitsOnARingAtTheLowerRight) {
    text_render::TextRenderer renderer;
    theme::Theme theme = theme::Theme::dark(1);
    struct Row {
        const char* name;
        std::optional<doc::PresenceStatus> status;
        std::optional<Color> dot;
    };
    // The last row casts 4, which is none of the named statuses, and expects the same result as
    // having no status: an avatar without a dot.
    const std::vector<Row> rows = {
        {"online", doc::PresenceStatus::Online, theme.palette[1]},
        {"idle", doc::PresenceStatus::Idle, theme.palette[3]},
        {"do not disturb", doc::PresenceStatus::Dnd, theme.palette[7]},
        {"offline", doc::PresenceStatus::Offline, theme.offline},
        {"no status", std::nullopt, std::nullopt},
        {"not a presence", doc::PresenceStatus(static_cast<doc::PresenceStatus::Value>(4)),
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingScene scene;
        views::Paint paint{scene, renderer, theme, kId};
        views::draw_avatar(paint, "AL", 13, row.status, 50, 60, 20);
        // Collects the discs in drawing order, which matters because later ones cover earlier
        // ones: the avatar, then the ring, then the dot. If the larger ring came last, it would
        // hide the dot.
        std::vector<op::FillCircle> discs;
        for (const auto& o : scene.ops()) {
            if (auto* disc = std::get_if<op::FillCircle>(&o)) discs.push_back(*disc);
        }
        EXPECT_EQ(scene.texts(), std::vector<std::string>{"AL"});
        ASSERT_GE(discs.size(), 1u);
        // The avatar disc, in palette colour 13 & 7 = 5.
        EXPECT_EQ(discs[0].center, (Point{50, 60}));
        EXPECT_EQ(discs[0].color, theme.palette[5]);
        // Without a dot there must be no ring either. Leaving the row here also ensures that
        // row.dot holds a value when it is dereferenced below.
        if (!row.dot) {
            EXPECT_EQ(discs.size(), 1u);
            continue;
        }
        ASSERT_EQ(discs.size(), 3u);
        // With radius 20 the offset is 0.72 * 20 = 14.4, so the dot's centre is (64.4, 74.4). Its
        // radius is 6.4 and the ring's is 8.4, which leaves a 2 wide rim in the window's
        // background colour around the dot.
        Point dot_center{50 + 0.72 * 20, 60 + 0.72 * 20};
        EXPECT_EQ(discs[1].center, dot_center);
        EXPECT_DOUBLE_EQ(discs[1].radius, 0.32 * 20 + 2);
        EXPECT_EQ(discs[1].color, theme.window_background);
        EXPECT_EQ(discs[2].center, dot_center);
        EXPECT_DOUBLE_EQ(discs[2].radius, 0.32 * 20);
        EXPECT_EQ(discs[2].color, *row.dot);
    }

    RecordingScene scene;
    views::Paint paint{scene, renderer, theme, kId};
    // A radius of 0 suppresses everything, the initials and the online dot included.
    views::draw_avatar(paint, "AL", 0, doc::PresenceStatus::Online, 50, 60, 0);
    EXPECT_TRUE(scene.ops().empty());
}

TEST(views_MessageText, ShapesAt15PxWithinTheWidth) {
    text_render::TextRenderer renderer;
    using richtext::RichSpan;
    // Three spans become one continuous text, so the layout can break lines across span borders.
    std::vector<RichSpan> spans = {RichSpan::plain("Hello "), RichSpan::plain("@Ada"),
                                   RichSpan::plain(" there")};
    auto layout = views::shape_message_text(renderer, spans, 400);
    EXPECT_EQ(layout.shaped()->text(), "Hello @Ada there");
    EXPECT_EQ(layout.shaped()->style().size, 15);
    EXPECT_EQ(layout.shaped()->line_count(), 1);
    EXPECT_GT(views::shape_message_text(renderer, spans, 50).shaped()->line_count(), 1);

    // A mention's badge covers 25/28 of the line, as the conversation's rows expect.
    spans[1].background = richtext::Rgb{60, 40, 30};
    auto badged = views::shape_message_text(renderer, spans, 400);
    auto expected = richtext::RichTextLayout::shape(renderer, spans, 15, 400, 25.0 / 28);
    ASSERT_EQ(badged.badges().size(), 1u);
    ASSERT_EQ(expected.badges().size(), 1u);
    EXPECT_EQ(badged.badges()[0].rect, expected.badges()[0].rect);
    // The same spans with a ratio of 1 give a taller badge. This shows that the ratio really
    // affects the height, so the equality above is a meaningful check of 25/28.
    auto full = richtext::RichTextLayout::shape(renderer, spans, 15, 400, 1);
    EXPECT_LT(badged.badges()[0].rect.height(), full.badges()[0].rect.height());
}

}  // namespace
