// A reader (view-only access) clicks around the window as anybody would: nothing is written,
// not even a read mark, the writing controls say why they do nothing, and no picker opens for
// a choice that would do nothing.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "frame_fixture.hpp"
#include "views/colors.hpp"

namespace {

namespace target = app::target;
using frame_test::Host;
using namespace std::chrono_literals;

// Tries only the centre of each matching region, and accepts it when the hit test there gives back
// the wanted target. A region covered at its centre by something else is passed over, so a control
// that a user could not press there yields nullopt and the callers' ASSERT stops the test.
std::optional<pelk_ui::Point> topmost_point(app::ChatApp& chat, const app::UiTarget& wanted) {
    for (const auto& region : chat.hit_regions) {
        if (region.target != wanted) continue;
        pelk_ui::Point p = region.rect.center();
        if (chat.hit_test(p.x, p.y) == wanted) return p;
    }
    return std::nullopt;
}

TEST(frame_ReadOnly, ClicksLeaveTheDocumentHeadsUnchanged) {
    struct Row {
        const char* name;
        app::UiTarget control;
        bool says_why;
    };
    // The last field says whether hovering must explain the refusal. For the two channel rows the
    // tooltip is not compared at all; the other four have to show the view-only text.
    const Row rows[] = {
        {"a channel with unread messages", target::Channel{"c_general"}, false},
        {"another channel", target::Channel{"c_frontend"}, false},
        {"a category header", target::CategoryToggle{"cat_acme_voice"}, true},
        {"a category's plus", target::AddChannel{"ws_acme", "cat_acme_main"}, true},
        {"the add-category chip", target::AddCategory{"ws_acme"}, true},
        {"a voice channel", target::VoiceChannel{"c_huddle"}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh host for each row, so neither a click nor a hover from one row can colour the
        // result of the next.
        Host host;
        // Permissions go in before the first settle, so the frame under test is already laid out
        // for a reader.
        host.host().set_permissions(pelk_ui::permissions::PermissionContext::read_only());
        host.settle();
        // Taken after settling, so changes made while the window starts up are not blamed on the
        // click.
        auto heads = host.doc().heads();
        auto& chat = host.chat();
        auto at = topmost_point(chat, row.control);
        ASSERT_TRUE(at);
        host.host().move_pointer(*at);
        // The pointer rests for 600 ms of the host's time and one more frame is drawn before the
        // tooltip is read; reading it straight after the move would leave a delayed tooltip no
        // time to appear.
        host.host().advance(600ms);
        host.frame();
        if (row.says_why) {
            EXPECT_EQ(chat.tooltip.text(), "View-only access to this workspace");
        }
        host.host().click(*at);
        host.settle();
        // Heads name the latest changes of the document, so equal heads mean that no change at all
        // was added. This is how a read mark on the unread channel would be noticed, without
        // looking for it by name.
        EXPECT_EQ(host.doc().heads(), heads);
        EXPECT_FALSE(chat.reaction_picker_open);
        EXPECT_FALSE(chat.renaming);
    }
}

TEST(frame_ReadOnly, TheAddReactionChipOpensNoPickerAndSaysWhy) {
    Host host;
    host.host().set_permissions(pelk_ui::permissions::PermissionContext::read_only());
    host.settle();
    auto& chat = host.chat();
    auto heads = host.doc().heads();
    std::optional<app::UiTarget> chip;
    for (const auto& region : chat.hit_regions) {
        // The loop runs on after a match, so the last add-reaction region of the frame is the one
        // tested.
        if (std::holds_alternative<target::AddReaction>(region.target)) chip = region.target;
    }
    ASSERT_TRUE(chip);
    auto at = topmost_point(chat, *chip);
    ASSERT_TRUE(at);
    host.host().move_pointer(*at);
    host.host().advance(600ms);
    host.frame();
    EXPECT_EQ(chat.tooltip.text(), "View-only access to this workspace");
    host.host().click(*at);
    host.frame();
    EXPECT_FALSE(chat.reaction_picker_open);
    EXPECT_EQ(host.doc().heads(), heads);
}

// The first region of the last frame whose target is of the kind.
template <typename Kind>
std::optional<app::UiTarget> first_of(const app::ChatApp& chat) {
    for (const auto& region : chat.hit_regions) {
        if (std::holds_alternative<Kind>(region.target)) return region.target;
    }
    return std::nullopt;
}

TEST(frame_ReadOnly, WritingControlsAreDrawnDisabledAndPressingOneWritesNothing) {
    namespace op = pelk_ui::surface::op;
    struct Row {
        const char* name;
        // A function rather than a fixed target, because the target is looked up in the regions of
        // each row's own host after it has settled.
        std::optional<app::UiTarget> (*control)(const app::ChatApp&);
    };
    const Row rows[] = {
        {"the add-category chip", first_of<target::AddCategory>},
        {"a category's plus", first_of<target::AddChannel>},
        {"a category header", first_of<target::CategoryToggle>},
        {"a voice channel", first_of<target::VoiceChannel>},
        {"the call chip", first_of<target::StartCall>},
        {"a reaction chip", first_of<target::Reaction>},
        {"the add-reaction chip", first_of<target::AddReaction>},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Host host;
        host.host().set_permissions(pelk_ui::permissions::PermissionContext::read_only());
        host.settle();
        auto& chat = host.chat();
        auto control = row.control(chat);
        ASSERT_TRUE(control);
        auto at = topmost_point(chat, *control);
        ASSERT_TRUE(at);
        pelk_ui::Rect rect;
        for (const auto& region : chat.hit_regions) {
            // The rectangle is needed as well as the point: the point is where to press, the
            // rectangle decides which painted labels belong to the control.
            if (region.target == *control) rect = region.rect;
        }

        // Every label painted inside the control is in the disabled look.
        frame_test::Drawing drawing;
        // Paints into a separate scene whose operations can be listed, so colours are read from
        // the text operations and not guessed from blended pixels.
        drawing.draw(chat, chat.app_rect);
        const pelk_ui::Color disabled = views::disabled_text(pelk_ui::theme::Theme::dark());
        int labels = 0;
        for (const auto& drawn : drawing.scene.ops()) {
            const auto* text = std::get_if<op::DrawText>(&drawn);
            // A text's origin is given before its transform, so it is mapped into window
            // coordinates before it is compared with the rectangle. Only the origin counts: a
            // label that starts outside the control is skipped even if it runs into it.
            if (!text || !app::rect_contains(rect, text->transform.apply(text->origin))) continue;
            ++labels;
            EXPECT_EQ(text->color, disabled) << text->text;
        }
        // Without this the colour check would pass for a control in which no label was found.
        EXPECT_GT(labels, 0);

        auto heads = host.doc().heads();
        host.host().click(*at);
        host.settle();
        EXPECT_EQ(host.doc().heads(), heads);
        // Call state lives in the window, not in the document, so the heads alone would not show
        // that a voice channel or the call chip had started a call.
        EXPECT_FALSE(chat.call_state.in_call);
    }
}

}  // namespace
