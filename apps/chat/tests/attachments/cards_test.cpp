// Attachment cards by kind, the lock for references that may not be shown, the placeholder that
// follows the blob store, and the built-in demo pictures behind the image loader.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/attachments/image_loader.hpp"
#include "app/chat_app.hpp"
#include "app/scenes/demo_pictures.hpp"
#include "attachments_fixture.hpp"
#include "pelk_ui/format.hpp"
#include "pelk_ui/image_store.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"
#include "views/attachment_card.hpp"
#include "views/metrics.hpp"

namespace {

namespace op = pelk_ui::surface::op;
using model::Attachment;
using pelk_ui::Rect;

// Draws attachment cards into a recording scene and reads the recorded operations back, so texts,
// fills and images can be checked without comparing pixels. Card pairs an app with a scene; its
// lookups search what the latest draw recorded. Pictures load in the background, so those tests
// draw once to request, wait until the image store is idle, and draw again. The closing tests
// check loader addresses, demo picture pixels and the canvas arithmetic. The key here is well
// formed, but no test stores a blob under it.
const std::string kKey(64, 'b');

// One card drawn into a recording scene.
struct Card {
    // Every Card has its own app, so changing permissions or counting image requests in one has no
    // effect on another.
    std::unique_ptr<app::ChatApp> app = app::ChatApp::new_for_screenshot();
    pelk_ui::text_render::TextRenderer text;
    pelk_ui::surface::RecordingScene scene;
    // Set this before draw, which uses it for both the theme and the measured size.
    float scale = 1.0f;

    // Clears the scene first, so lookups see this draw alone. The returned rectangle is computed
    // from attachment_card_size and not read from the scene; comparing it with first_fill
    // therefore checks that measuring and drawing agree.
    Rect draw(const Attachment& attachment, double x = 10, double y = 20, double width = 600) {
        scene.clear();
        pelk_ui::theme::Theme theme = pelk_ui::theme::Theme::dark(scale);
        views::Paint paint{scene, text, theme, pelk_ui::Affine{}};
        views::draw_attachment_card(*app, paint, attachment, x, y, width);
        pelk_ui::Size size = views::attachment_card_size(attachment, width, scale);
        return {x, y, x + size.width, y + size.height};
    }
    // Compares whole strings, so a caption must match exactly and not merely contain the text.
    bool drew(const std::string& t) const {
        auto all = scene.texts();
        return std::find(all.begin(), all.end(), t) != all.end();
    }
    // Returns a copy of the first match, which stays valid after the scene is cleared.
    std::optional<op::DrawText> text_op(const std::string& t) const {
        for (const auto& o : scene.ops()) {
            if (auto* d = std::get_if<op::DrawText>(&o); d && d->text == t) return *d;
        }
        return std::nullopt;
    }
    // The first filled shape: the card itself.
    std::optional<Rect> first_fill() const {
        for (const auto& o : scene.ops()) {
            if (auto* f = std::get_if<op::FillRoundedRect>(&o)) return f->rect;
        }
        return std::nullopt;
    }
    // An empty result means the card showed a placeholder or the lock and no picture.
    std::optional<op::DrawImage> image_op() const {
        for (const auto& o : scene.ops()) {
            if (auto* d = std::get_if<op::DrawImage>(&o)) return *d;
        }
        return std::nullopt;
    }
};

// Where the text's top lies in the card's coordinates (the scene records the place in the
// transform).
double top_of(const op::DrawText& t) {
    // Adding the vertical shift to the origin is right as long as the transform just moves the
    // text and does not scale or rotate it.
    return t.transform.f + t.origin.y;
}
double centre_y(const op::DrawText& t) {
    return top_of(t) + t.size.height / 2;
}

// Measuring and drawing must agree at both scales. The clip depth must return to 0, or whatever is
// drawn after the card would be clipped by it.
TEST(attachments_Cards, EachKindDrawsAtItsCardSizeAndPushesNoRegions) {
    struct Row {
        const char* label;
        Attachment attachment;
        const char* caption;
    };
    // Sizes count in steps of 1024: 5242880 bytes are 5.0 MB and 1536 are 1.5 KB. A video of 0×0
    // shows the word "video" in place of its dimensions, and a file without an extension shows its
    // size alone.
    const std::vector<Row> rows = {
        {"image", {Attachment::Image{"shot.png", kKey, 800, 400}}, "800×400"},
        {"tall image", {Attachment::Image{"tall.png", kKey, 100, 1000}}, "100×1000"},
        {"video", {Attachment::Video{"clip.mp4", kKey, 1920, 1080, 5242880}}, "1920×1080 · 5.0 MB"},
        {"video without size", {Attachment::Video{"clip.mp4", kKey, 0, 0, 1536}}, "video · 1.5 KB"},
        {"file", {Attachment::File{"archive.tar.gz", kKey, 1024}}, "GZ · 1.0 KB"},
        {"file without a dot", {Attachment::File{"README", kKey, 10}}, "10 B"},
    };
    for (float scale : {1.0f, 2.0f}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.label) + " at " + std::to_string(scale));
            Card card;
            card.scale = scale;
            Rect rect = card.draw(row.attachment);
            EXPECT_EQ(card.first_fill(), rect);
            EXPECT_TRUE(card.drew(row.caption));
            EXPECT_FALSE(card.drew("Access not granted"));
            EXPECT_TRUE(card.app->hit_regions.empty());
            EXPECT_EQ(card.scene.clip_depth(), 0);
        }
    }
}

// With 0×0 there is no ratio to keep, so the height follows from the width: 320 × 9 / 16 = 180.
TEST(attachments_Cards, AVideoWithoutSizeIsSixteenByNineAndShowsItsNameInTheFooter) {
    Card card;
    Rect rect = card.draw({Attachment::Video{"clip.mp4", kKey, 0, 0, 99}}, 0, 0, 320);
    EXPECT_DOUBLE_EQ(rect.width(), 320);
    EXPECT_DOUBLE_EQ(rect.height(), 180);
    auto name = card.text_op("🎬  clip.mp4");
    ASSERT_TRUE(name);
    // The name lies inside the card, 22 above its lower edge, with its top at 158. The caption
    // starts 4 below that edge, at 184, so the measured card size does not include the caption.
    EXPECT_DOUBLE_EQ(top_of(*name), rect.y1 - 22);
    auto caption = card.text_op("video · 99 B");
    ASSERT_TRUE(caption);
    EXPECT_DOUBLE_EQ(top_of(*caption), rect.y1 + 4);
}

TEST(attachments_Cards, ReferencesThatMayNotBeShownGetTheLock) {
    struct Row {
        const char* label;
        std::string blob;
        bool readable;
    };
    // The first four references are malformed but read is granted; the last two are well formed
    // but read is denied. Each group thus shows one cause of the lock by itself.
    const std::vector<Row> rows = {
        {"63 digits", std::string(63, 'a'), true},
        {"65 digits", std::string(65, 'a'), true},
        {"a path", "/etc/passwd", true},
        {"another scheme", "https://example.com/a.png", true},
        {"a key without read", kKey, false},
        {"a demo without read", "pelk-demo://call-grid", false},
    };
    for (const Row& row : rows) {
        for (const Attachment& attachment :
             {Attachment{Attachment::Image{"a.png", row.blob, 10, 10}},
              Attachment{Attachment::Video{"a.mp4", row.blob, 0, 0, 1}},
              Attachment{Attachment::File{"a.txt", row.blob, 1}}}) {
            SCOPED_TRACE(std::string(row.label) + " " + model::debug_text(attachment));
            Card card;
            card.app->permissions = row.readable
                                        ? pelk_ui::permissions::PermissionContext::permissive()
                                        : pelk_ui::permissions::PermissionContext::denied();
            Rect rect = card.draw(attachment);
            // The locked card keeps the size it would have otherwise, so a change of permission
            // does not move the layout.
            EXPECT_EQ(card.first_fill(), rect);
            EXPECT_TRUE(card.drew("🔒"));
            EXPECT_TRUE(card.drew("Access not granted"));
            EXPECT_FALSE(card.image_op().has_value());
            EXPECT_EQ(card.app->image_store->size(), 0u);  // nothing was asked for
        }
    }
}

// The heights 64 and 65 stand on both sides of the limit, and 64 still counts as short. The lock's
// centre is at 32 − 6 = 26 for the first and at 32.5 − 8 = 24.5 for the second.
TEST(attachments_Cards, TheLockSitsSixAboveTheCentreOfAShortCardAndEightOfATallerOne) {
    for (std::uint32_t height : {64u, 65u}) {
        SCOPED_TRACE(height);
        Card card;
        // A 128-wide picture fits a 128-wide column at its own size.
        Rect rect = card.draw({Attachment::Image{"a.png", "/not/a/key", 128, height}}, 0, 0, 128);
        // Asserted first because the offset depends on the height; a rescaled card would make the
        // next check meaningless.
        ASSERT_DOUBLE_EQ(rect.height(), height);
        auto lock = card.text_op("🔒");
        ASSERT_TRUE(lock);
        EXPECT_NEAR(centre_y(*lock), rect.center().y - (height > 64 ? 8 : 6), 1e-9);
    }
}

using attachments_ImageCards = attachments_test::TempFolders;

TEST_F(attachments_ImageCards, ThePlaceholderFollowsTheBlobStoreThenGivesWayToThePicture) {
    Card card;
    Attachment missing{Attachment::Image{"gone.png", kKey, 64, 32}};
    // Nothing has been stored yet, so the card says at once that the image is unavailable and does
    // not promise a decode.
    card.draw(missing);
    EXPECT_TRUE(card.drew("Shared image unavailable"));

    auto png = *app::encode_png(app::draw_call_grid());
    auto key = vesk::blobstore::put(png);
    ASSERT_TRUE(key.ok());
    Attachment stored{Attachment::Image{"grid.png", *key, 640, 360}};
    card.draw(stored);
    // The bytes are in the store but not yet decoded. The name is shown during the wait and stays
    // when the picture appears.
    EXPECT_TRUE(card.drew("Decoding image…"));
    EXPECT_TRUE(card.drew("🖼  grid.png"));
    ASSERT_TRUE(card.app->image_store->block_until_idle(std::chrono::seconds(30)));
    // Drawing again is necessary: the scene holds what was ready at the time of a draw and does
    // not update itself.
    Rect rect = card.draw(stored);
    auto image = card.image_op();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->dest, rect);
    EXPECT_FALSE(card.drew("Decoding image…"));
    EXPECT_TRUE(card.drew("🖼  grid.png"));
    EXPECT_TRUE(card.drew("640×360"));

    // A key the store never held: unavailable once the store has given up on it.
    ASSERT_TRUE(card.app->image_store->block_until_idle(std::chrono::seconds(30)));
    card.draw(missing);
    EXPECT_TRUE(card.drew("Shared image unavailable"));

    Attachment demo{Attachment::Image{"demo.png", "pelk-demo://shared-shot", 620, 400}};
    card.draw(demo);
    // Both outcomes are correct, since the test does not wait here and the background load may or
    // may not have finished. The text says loading and not decoding because no blob stands behind
    // a demo picture.
    EXPECT_TRUE(card.drew("Loading image…") || card.image_op().has_value());
}

// A failed lookup must not be final. The first two draws settle on the failure, then the blob
// arrives and the same card has to recover.
TEST_F(attachments_ImageCards, ABlobStoredAfterItsCardsFirstLookupStillShows) {
    Card card;
    auto png = *app::encode_png(app::draw_shared_shot());
    Attachment late{Attachment::Image{"late.png", vesk::blobstore::key_for(png), 620, 400}};
    card.draw(late);
    ASSERT_TRUE(card.app->image_store->block_until_idle(std::chrono::seconds(30)));
    card.draw(late);
    EXPECT_TRUE(card.drew("Shared image unavailable"));
    ASSERT_FALSE(card.image_op());

    // The key is derived from the content, so storing the same bytes lands under the key the card
    // already holds.
    ASSERT_TRUE(vesk::blobstore::put(png).ok());
    crdt::Document doc;
    card.app->sync(doc);  // the frame notices the new blob
    // No draw happens between the sync and this wait, so the sync itself must set off the new load
    // for the next draw to find the picture.
    ASSERT_TRUE(card.app->image_store->block_until_idle(std::chrono::seconds(30)));
    card.draw(late);
    EXPECT_TRUE(card.image_op().has_value()) << "the placeholder did not give way to the picture";
}

// --- The loader and the demo pictures ---

struct Pixel {
    int x, y;
    app::Rgb8 rgb;
};

// The buffer holds rows from the top with four bytes per pixel: in a picture 640 wide, point 27,96
// starts at (96 × 640 + 27) × 4 = 245868. Points must lie inside the picture, as no bounds are
// checked. Alpha must be 255, so the pictures are opaque.
void expect_pixels(const pelk_ui::image_store::DecodedPicture& picture,
                   const std::vector<Pixel>& pixels) {
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        const std::uint8_t* px =
            &picture.rgba[(static_cast<std::size_t>(p.y) * picture.width + p.x) * 4];
        EXPECT_EQ((app::Rgb8{px[0], px[1], px[2]}), p.rgb);
        EXPECT_EQ(px[3], 255);
    }
}

// The loader returns encoded PNG bytes and not pixels, so decoding them here also shows that the
// result passes through the same decoder as other pictures.
TEST(attachments_Demo, TheLoaderDrawsBothDemoPicturesAsPng) {
    auto grid = app::blob_image_loader("pelk-demo://call-grid");
    ASSERT_TRUE(grid);
    auto decoded = pelk_ui::image_store::decode_picture(*grid, 64'000'000);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 640);
    EXPECT_EQ(decoded->height, 360);
    // The points are related: tile 2 shows its plain colour 70,60,96 at 330,100, and the tint of
    // 18 added to each channel gives 88,78,114 at 400,40.
    expect_pixels(*decoded,
                  {
                      {0, 0, {26, 28, 38}},        // gradient top
                      {0, 359, {17, 18, 26}},      // gradient bottom
                      {27, 96, {88, 214, 140}},    // the speaking tile's ring
                      {76, 126, {58, 74, 120}},    // tile 1, lower half
                      {400, 40, {88, 78, 114}},    // tile 2, upper half tinted by 18
                      {471, 93, {202, 176, 255}},  // tile 2's inner avatar disc tinted by 26
                      {330, 100, {70, 60, 96}},    // tile 2 has no ring
                      {50, 312, {12, 13, 18}},     // tile 3's name bar
                  });

    auto shot = app::blob_image_loader("pelk-demo://shared-shot");
    ASSERT_TRUE(shot);
    decoded = pelk_ui::image_store::decode_picture(*shot, 64'000'000);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 620);
    EXPECT_EQ(decoded->height, 400);
    // The last point lies beyond the end of row 1, so it shows the same window body colour as
    // 300,350.
    expect_pixels(*decoded, {
                                {0, 0, {32, 34, 44}},
                                {300, 40, {94, 122, 232}},    // title bar
                                {50, 51, {255, 255, 255}},    // first window button
                                {300, 350, {244, 245, 248}},  // window body
                                {60, 110, {126, 150, 240}},   // row 0's accent
                                {300, 110, {212, 216, 224}},  // row 0
                                {450, 148, {244, 245, 248}},  // row 1 is the short one
                            });
}

using attachments_Loader = attachments_test::TempFolders;

TEST_F(attachments_Loader, GivesStoredBytesAndNothingForAnythingElse) {
    std::vector<std::uint8_t> bytes{1, 2, 3};
    auto key = vesk::blobstore::put(bytes);
    ASSERT_TRUE(key.ok());
    // A real PNG on disk makes the refusals below meaningful: the loader turns down the path
    // itself and not a missing or broken file.
    write(folder_ / "local.png", *app::encode_png(app::DemoCanvas(2, 2)));
    EXPECT_EQ(app::blob_image_loader("pelk-blob://" + *key), bytes);
    // A key gets the scheme put in front, while a demo address already is one and passes
    // unchanged.
    EXPECT_EQ(app::blob_url(*key), "pelk-blob://" + *key);
    EXPECT_EQ(app::blob_url("pelk-demo://call-grid"), "pelk-demo://call-grid");
    // The third address is well formed but its blob was never stored; the others fail by their
    // form or by an unknown demo name. They all give nullopt, not an empty byte vector.
    const std::vector<std::string> addresses = {"pelk-demo://other",
                                                "pelk-demo://",
                                                "pelk-blob://" + kKey,
                                                "pelk-blob://../x",
                                                (folder_ / "local.png").string(),
                                                "file://" + (folder_ / "local.png").string(),
                                                ""};
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        EXPECT_EQ(app::blob_image_loader(address), std::nullopt);
    }
}

TEST(attachments_Demo, CanvasBlendingAndCoverageRules) {
    app::DemoCanvas canvas(4, 2);
    // 4 × 2 pixels of four bytes make 32, and a new canvas is transparent black.
    EXPECT_EQ(canvas.rgba(), std::vector<std::uint8_t>(32, 0));
    // Half strength over black halves the colour to 100,50,25, but alpha becomes 255 and not 128.
    canvas.blend_pixel(0, 0, {200, 100, 50}, 0.5);
    // A strength above 1 counts as 1, so the full colour is written. A strength of 0 leaves the
    // pixel untouched, including its alpha of 0.
    canvas.blend_pixel(1, 0, {200, 100, 50}, 7);
    canvas.blend_pixel(2, 0, {200, 100, 50}, 0);
    // Points off the canvas are ignored. Without that rule, 4,1 would start at byte (1 × 4 + 4) ×
    // 4 = 32, just past the buffer, and −1,0 would lie before it.
    canvas.blend_pixel(-1, 0, {200, 100, 50}, 1);
    canvas.blend_pixel(4, 1, {200, 100, 50}, 1);
    std::vector<std::uint8_t> expected(32, 0);
    expected[0] = 100, expected[1] = 50, expected[2] = 25, expected[3] = 255;
    expected[4] = 200, expected[5] = 100, expected[6] = 50, expected[7] = 255;
    EXPECT_EQ(canvas.rgba(), expected);

    app::DemoRect rect{0, 0, 20, 20};
    EXPECT_EQ(app::rounded_rect_coverage(rect, 5, 10, 10), 1);
    EXPECT_EQ(app::rounded_rect_coverage(rect, 5, 0.5, 10), 1);   // straight edge
    EXPECT_EQ(app::rounded_rect_coverage(rect, 5, -0.5, 10), 0);  // outside
    // The corner's circle has its centre at 5,5. This point is about 6.36 away, more than the
    // radius of 5 plus half a pixel, so nothing is covered.
    EXPECT_EQ(app::rounded_rect_coverage(rect, 5, 0.5, 0.5), 0);  // cut corner
    // Here the distance is √18, about 4.24, and 5.5 − 4.24 = 1.26 is clamped to 1: the point is
    // fully covered.
    EXPECT_NEAR(app::rounded_rect_coverage(rect, 5, 2, 2),
                std::clamp(5.5 - std::sqrt(18.0), 0.0, 1.0), 1e-12);
    // The tint is added to each channel and stops at 255: 250 + 18 would be 268, while 10 and 0
    // become 28 and 18.
    EXPECT_EQ(app::tint_rgb({250, 10, 0}, 18), (app::Rgb8{255, 28, 18}));
}

}  // namespace
