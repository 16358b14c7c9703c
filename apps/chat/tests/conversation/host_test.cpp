// Whole frames through the headless host, as the runtime drives the window.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/chat_app.hpp"
#include "pelk_ui/testing.hpp"

namespace {

template <typename Kind>
std::size_t count_of(const std::vector<app::HitRegion>& regions) {
    return static_cast<std::size_t>(std::count_if(
        regions.begin(), regions.end(),
        [](const app::HitRegion& region) { return std::holds_alternative<Kind>(region.target); }));
}

// Runs the same app first read-only and then with full permissions, so the missing regions are
// traced to the permission and not to a frame that never draws a composer.
TEST(conversation_Host, WithoutWritePermissionTheFrameHasNoComposerControls) {
    pelk_ui::testing::HostOptions options;
    options.permissions = pelk_ui::permissions::PermissionContext::read_only();
    pelk_ui::testing::TestHost host(app::ChatApp::new_default(), options);
    ASSERT_TRUE(host.frame());
    auto& chat = host.root_as<app::ChatApp>();
    // Shows that messages were loaded, so the zero counts below do not come from an empty
    // conversation.
    ASSERT_FALSE(chat.messages.empty());
    EXPECT_EQ(count_of<app::target::Send>(chat.hit_regions), 0u);
    EXPECT_EQ(count_of<app::target::FocusMain>(chat.hit_regions), 0u);
    EXPECT_FALSE(chat.composer.is_focused());

    host.set_permissions(pelk_ui::permissions::PermissionContext::permissive());
    // The new permissions show in the next frame, which fills hit_regions again; chat refers to
    // the same app throughout.
    ASSERT_TRUE(host.frame());
    EXPECT_EQ(count_of<app::target::Send>(chat.hit_regions), 1u);
    EXPECT_EQ(count_of<app::target::FocusMain>(chat.hit_regions), 1u);
}

TEST(conversation_Host, TheConversationRegionsLieAboveTheHeaderRegionsAndInsideTheColumn) {
    pelk_ui::testing::TestHost host(app::ChatApp::new_default());
    ASSERT_TRUE(host.frame());
    ASSERT_TRUE(host.frame());
    auto& chat = host.root_as<app::ChatApp>();
    const auto& regions = chat.hit_regions;
    auto start_call =
        std::find_if(regions.begin(), regions.end(), [](const app::HitRegion& region) {
            return std::holds_alternative<app::target::StartCall>(region.target);
        });
    auto reaction = std::find_if(regions.begin(), regions.end(), [](const app::HitRegion& region) {
        return std::holds_alternative<app::target::Reaction>(region.target);
    });
    // Both must exist before their positions are compared, and start_call is dereferenced further
    // down, which the end iterator does not allow.
    ASSERT_NE(start_call, regions.end());
    ASSERT_NE(reaction, regions.end());
    // Position in the list stands for stacking: the conversation's regions come later and so lie
    // above the header's.
    EXPECT_LT(start_call - regions.begin(), reaction - regions.begin());
    // The header takes 60 units times the scale, so at scale 2 no reaction or menu region may
    // start less than 120 units below the window's top.
    double top = chat.app_rect.y0 + 60 * chat.scale;
    for (const auto& region : regions) {
        if (std::holds_alternative<app::target::Reaction>(region.target) ||
            std::holds_alternative<app::target::MessageMenu>(region.target)) {
            EXPECT_GE(region.rect.y0, top);
        }
    }
    // A click on the call chip reaches the chip, not a message under the header.
    pelk_ui::Point chip = start_call->rect.center();
    auto hit = chat.hit_test(chip.x, chip.y);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(std::holds_alternative<app::target::StartCall>(*hit));
}

}  // namespace
