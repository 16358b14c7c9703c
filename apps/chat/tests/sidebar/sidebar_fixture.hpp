/*
 * Runs the default app in a headless host and gives tests two ways to look at its sidebar. A test
 * can edit the app's lists and flags, then call draw(), which paints the sidebar alone and returns
 * its draw operations and hit regions as a snapshot; later edits need another draw(). A test can
 * also act as a user, clicking through the host and reading the regions of the app's own last
 * frame. Both ways share one app object, which the constructor has already taken through a first
 * frame.
 */
#pragma once
// The demo workspace in the headless host, and one sidebar painted into a recording scene with
// the hit regions it pushed.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/chat_app.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/testing.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"
#include "views/metrics.hpp"
#include "views/painters.hpp"
#include "views/sidebar.hpp"

namespace sidebar_test {

using pelk_ui::Color;
using pelk_ui::Rect;
namespace op = pelk_ui::surface::op;

// Where a recorded text's top-left corner landed in window coordinates.
inline pelk_ui::Point where(const op::DrawText& text) {
    return text.transform.apply(text.origin);
}

struct Drawn {
    std::vector<pelk_ui::surface::DrawOp> ops;
    std::vector<app::HitRegion> regions;

    std::vector<op::DrawText> texts(std::string_view text) const {
        std::vector<op::DrawText> out;
        for (const auto& o : ops) {
            if (const auto* t = std::get_if<op::DrawText>(&o); t && t->text == text)
                out.push_back(*t);
        }
        return out;
    }
    // Matches the whole string and takes the first hit in paint order. With an unread count of 7,
    // the rail's total at 9 px comes before the row's badge at 11 px, so a test after the badge
    // needs texts().
    std::optional<op::DrawText> text(std::string_view text) const {
        auto all = texts(text);
        if (all.empty()) return std::nullopt;
        return all.front();
    }
    std::vector<op::DrawText> texts_at_size(double size) const {
        std::vector<op::DrawText> out;
        for (const auto& o : ops) {
            if (const auto* t = std::get_if<op::DrawText>(&o); t && t->font_size == size)
                out.push_back(*t);
        }
        return out;
    }
    // Op has to be named by the caller, as no argument gives it away. The type check runs first,
    // so pred sees operations of that type only.
    template <typename Op, typename Pred>
    std::vector<Op> find(Pred pred) const {
        std::vector<Op> out;
        for (const auto& o : ops) {
            if (const auto* x = std::get_if<Op>(&o); x && pred(*x)) out.push_back(*x);
        }
        return out;
    }
    // The rectangles of the regions whose target equals `target`.
    std::vector<Rect> regions_of(const app::UiTarget& target) const {
        std::vector<Rect> out;
        for (const auto& region : regions) {
            if (region.target == target) out.push_back(region.rect);
        }
        return out;
    }
    // Compares the kind of target and ignores the ids in it, unlike regions_of, which needs an
    // equal target.
    template <typename Kind>
    std::vector<app::HitRegion> regions_of_kind() const {
        std::vector<app::HitRegion> out;
        for (const auto& region : regions) {
            if (std::holds_alternative<Kind>(region.target)) out.push_back(region);
        }
        return out;
    }
};

// The default app object (demo seed: "Acme Design" with #design-crit open) after one frame.
class sidebar_View : public ::testing::Test {
  protected:
    // host_ owns the app and chat_ only points to it. Members are initialised in declaration
    // order, so chat_ must stay declared above host_, which is built from it.
    sidebar_View()
        : chat_(app::ChatApp::new_default().release()),
          host_(std::unique_ptr<app::ChatApp>(chat_)) {
        EXPECT_TRUE(host_.frame().ok());
    }

    app::ChatApp& chat() { return *chat_; }
    crdt::Document& doc() { return host_.doc(); }
    pelk_ui::testing::TestHost& host() { return host_; }
    pelk_ui::text_render::TextRenderer& text() { return text_; }

    Drawn draw(const pelk_ui::theme::Theme& theme) {
        pelk_ui::surface::RecordingScene scene;
        std::vector<app::HitRegion> regions;
        views::Canvas canvas{views::Paint{scene, text_, theme, pelk_ui::Affine::identity()},
                             regions};
        views::draw_sidebar(*chat_, chat_->rename_input, canvas, left());
        // A clip still open here would mean that the sidebar pushed one without popping it.
        EXPECT_EQ(scene.clip_depth(), 0);
        return {scene.ops(), std::move(regions)};
    }
    Drawn draw() { return draw(theme_); }

    double left() const { return chat_->app_rect.x0; }
    double y0() const { return chat_->app_rect.y0; }
    double y1() const { return chat_->app_rect.y1; }
    const pelk_ui::theme::Theme& theme() const { return theme_; }
    // Measured with the fixture's own theme, so it fits draw() without arguments.
    double identity_bar_height() { return views::row_height_two_lines(text_, theme_); }

    // The reference points into the app's list: a write changes that list and not the document,
    // and anything that refills or grows the list ends the reference's life.
    doc::Channel& listed_channel(std::string_view id) {
        auto found = std::find_if(chat_->channels.begin(), chat_->channels.end(),
                                  [&](const doc::Channel& c) { return c.id == id; });
        EXPECT_NE(found, chat_->channels.end()) << id;
        return *found;
    }
    // The index counts within the current workspace's channels, not within the app's full list.
    std::size_t swipe_index_of(std::string_view id) {
        auto list = chat_->current_workspace_channels();
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].id == id) return i;
        }
        ADD_FAILURE() << id << " is not in the current workspace's list";
        return 0;
    }
    // Only the local person: no presence chip, and no identity bar outside a call.
    void leave_alone() {
        std::erase_if(chat_->people, [&](const doc::Person& p) { return !chat_->is_self(p.id); });
    }

  private:
    app::ChatApp* chat_;
    pelk_ui::testing::TestHost host_;
    pelk_ui::text_render::TextRenderer text_;
    pelk_ui::theme::Theme theme_ = pelk_ui::theme::Theme::dark();
};

}  // namespace sidebar_test
