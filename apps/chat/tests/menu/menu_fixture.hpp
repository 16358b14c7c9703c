#pragma once
// The demo workspace in the headless host with the helpers a user's hands need: a secondary
// press on what the last frame painted, and an item chosen with the keys or the pointer.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/chat_app.hpp"
#include "pelk_ui/testing.hpp"

namespace menu_test {

namespace input = pelk_ui::input;
using app::MenuItemKind;
using pelk_ui::Point;

// The demo workspace ("Acme Design", #design-crit open, the local person "u_me") after a frame.
class menu_Host : public ::testing::Test {
  protected:
    menu_Host()
        : chat_(app::ChatApp::new_default().release()),
          host_(std::unique_ptr<app::ChatApp>(chat_)) {
        frame();
    }

    app::ChatApp& chat() { return *chat_; }
    pelk_ui::testing::TestHost& host() { return host_; }
    void frame() {
        auto result = host_.frame();
        ASSERT_TRUE(result.ok()) << result.message();
    }

    // A point of the last frame that hit-tests to the target (the region's own point, not one
    // that a later region covers).
    std::optional<Point> point_on(const app::UiTarget& wanted) const {
        for (const auto& region : chat_->hit_regions) {
            if (region.target != wanted) continue;
            for (double fy : {0.5, 0.25, 0.75, 0.1, 0.9}) {
                for (double fx : {0.5, 0.25, 0.75, 0.1, 0.9}) {
                    Point p{region.rect.x0 + fx * region.rect.width(),
                            region.rect.y0 + fy * region.rect.height()};
                    if (chat_->hit_test(p.x, p.y) == wanted) return p;
                }
            }
        }
        return std::nullopt;
    }
    // A secondary click on the target; false when the frame did not paint it.
    bool right_click(const app::UiTarget& wanted) {
        auto at = point_on(wanted);
        if (!at) return false;
        host_.click(*at, input::Button::Secondary);
        return chat_->context_menu_open();
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        if (!chat_->context_menu) return out;
        for (const auto& item : chat_->context_menu->menu.items()) out.push_back(item.label);
        return out;
    }
    // The centre of item `index` of the open menu, from the menu's own accessibility node.
    Point item_centre(std::size_t index) const {
        auto node = chat_->context_menu->menu.accessibility();
        return node->children.at(index).bounds->center();
    }
    std::size_t position_of(MenuItemKind kind) const {
        const auto& kinds = chat_->context_menu->kinds;
        return static_cast<std::size_t>(std::find(kinds.begin(), kinds.end(), kind) -
                                        kinds.begin());
    }
    // Arrow down to the item and Enter, as a keyboard user does.
    void choose_with_keys(MenuItemKind kind) {
        std::size_t index = position_of(kind);
        ASSERT_LT(index, chat_->context_menu->kinds.size());
        for (std::size_t i = 0; i <= index; ++i) host_.press_key(input::NamedKey::ArrowDown);
        host_.press_key(input::NamedKey::Enter);
    }
    void choose_with_pointer(MenuItemKind kind) {
        std::size_t index = position_of(kind);
        ASSERT_LT(index, chat_->context_menu->kinds.size());
        host_.click(item_centre(index));
    }
    // The question asked before a delete, answered Delete with the pointer.
    void answer_delete() {
        frame();
        auto at = point_on(app::target::ConfirmDelete{});
        ASSERT_TRUE(at) << "no question was asked";
        host_.click(*at);
    }
    std::vector<std::string> channel_order() const {
        std::vector<std::string> out;
        for (const auto& c : chat_->current_workspace_channels()) out.push_back(c.id);
        return out;
    }

  private:
    app::ChatApp* chat_;
    pelk_ui::testing::TestHost host_;
};

}  // namespace menu_test
