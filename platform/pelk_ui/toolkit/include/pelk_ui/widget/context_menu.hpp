#pragma once
// A popup menu of items with icons and a destructive mark, driven by pointer and keyboard and
// reachable by assistive technology through the item ids "context-menu:item:N".

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelk_ui/a11y.hpp"
#include "pelk_ui/geometry.hpp"
#include "pelk_ui/input.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"

namespace pelk_ui::widget::context_menu {

// Icon numbers the menu can draw; items with other numbers show no icon.
namespace icon {
inline constexpr std::uint32_t kMoveUp = 15;
inline constexpr std::uint32_t kMoveDown = 16;
inline constexpr std::uint32_t kAdd = 18;
inline constexpr std::uint32_t kArchive = 36;
inline constexpr std::uint32_t kEdit = 49;
inline constexpr std::uint32_t kPin = 55;
inline constexpr std::uint32_t kDelete = 78;
}  // namespace icon

// The glyph drawn for an icon number, empty for unknown numbers.
std::string_view icon_glyph(std::uint32_t icon);

struct MenuItem {
    std::string label;
    bool destructive = false;
    bool enabled = true;
    std::optional<std::uint32_t> icon;
    std::function<void()> on_activate;  // run when the item is chosen

    static MenuItem plain(std::string label, std::function<void()> on_activate = {});
    static MenuItem destructive_item(std::string label, std::function<void()> on_activate = {});
    MenuItem& with_icon(std::uint32_t number) {
        icon = number;
        return *this;
    }
};

struct MenuResponse {
    bool used = false;                  // the menu consumed the event
    bool open = false;                  // the menu is still open afterwards
    std::optional<std::size_t> chosen;  // the position of the item chosen by this event
    bool operator==(const MenuResponse&) const = default;
};

class ContextMenu {
  public:
    // item_height and width (minimum popup width) are logical pixels at scale 1; scale
    // multiplies every size of the popup.
    explicit ContextMenu(double item_height = 36, double width = 200, double scale = 1);

    void push(MenuItem item);
    const std::vector<MenuItem>& items() const { return items_; }

    void open_at(float x, float y);
    // The point clamped into bounds, and the popup moved so it stays inside them.
    void open_at_clamped(float x, float y, const Rect& bounds);
    void close();
    bool is_open() const { return open_; }
    std::optional<Rect> popup_rect() const;
    std::optional<std::size_t> highlighted() const { return highlight_; }

    // Pointer positions are physical pixels, divided by scale.
    MenuResponse handle_event(const input::InputEvent& event, const input::Modifiers& modifiers,
                              double scale = 1.0);
    void draw(surface::Scene& scene, text_render::TextRenderer& renderer, const theme::Theme& theme,
              const Affine& transform) const;

    // A menu node with one child per item (identifier "context-menu:item:N"); none while closed.
    std::optional<a11y::AccessNode> accessibility() const;
    // Click (0) or default (2) chooses the item, focus (1) highlights it.
    MenuResponse perform_semantic_action(std::string_view id, const a11y::SemanticAction& action);

  private:
    Rect item_rect(std::size_t index) const;
    std::optional<std::size_t> item_at(Point p) const;
    MenuResponse choose(std::size_t index);
    void step_highlight(int direction);

    double item_height_;
    double width_;
    double scale_;
    std::vector<MenuItem> items_;
    bool open_ = false;
    Point origin_;
    std::optional<std::size_t> highlight_;
};

}  // namespace pelk_ui::widget::context_menu
