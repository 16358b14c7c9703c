/*
 * Provides a document action that can be made to fail and a widget that records what is done to
 * it. A press on the widget dispatches the action through the widget's own host, and the heads
 * noted there are handed over when take_action_host_field is called. Sync, layout and draw append
 * to one list, so tests can compare their order as well as the counters.
 */
#pragma once
// Small widgets and actions shared by the runtime's tests.

#include <functional>
#include <string>

#include "pelk_actions/doc_action.hpp"
#include "pelk_ui/action_host.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/theme.hpp"
#include "pelk_ui/widget.hpp"

namespace runtime_test_support {

// Writes root[key] = value; can be told to fail its encoding or its apply.
class PutValue : public pelk_actions::TypedAction {
  public:
    PutValue(std::string key, std::string value) : key_(std::move(key)), value_(std::move(value)) {}
    bool fail_encode = false;
    bool fail_apply = false;

    std::string debug_text() const override { return "PutValue(" + key_ + ")"; }
    base::Result<void> apply(crdt::Document& doc) const override {
        // Checked before the put, so a refused action leaves the document untouched.
        if (fail_apply) return base::error("refused by the test");
        return doc.put(crdt::ROOT, key_, value_);
    }
    base::Result<std::string> encode_payload() const override {
        if (fail_encode) return base::error("cannot write this one");
        // PutValue("clicks", "1") gives {"clicks":"1"}.
        return "{\"" + key_ + "\":\"" + value_ + "\"}";
    }

  private:
    std::string key_;
    std::string value_;
};

// Fills its bounds with one colour; a primary press inside dispatches PutValue("clicks", n).
class Swatch : public pelk_ui::widget::Widget {
  public:
    pelk_ui::Color color = pelk_ui::Color::rgb8(200, 40, 20);
    pelk_ui::Rect rect;
    int syncs = 0;
    int paints = 0;
    int clicks = 0;
    std::vector<std::string> calls;
    pelk_ui::Point last_press;
    pelk_ui::permissions::PermissionContext last_permissions;
    pelk_ui::action_host::ActionHost host;
    std::function<void(Swatch&)> on_sync;

    std::string_view type_name() const override { return "Swatch"; }
    void sync(crdt::Document&) override {
        ++syncs;
        calls.push_back("sync");
        // Runs after the call is recorded and gets the widget itself, so a test can alter it in
        // mid-frame. An unset function is skipped.
        if (on_sync) on_sync(*this);
    }
    void apply_layout(const pelk_ui::layout::LayoutTree& tree, pelk_ui::layout::NodeId node,
                      double x, double y) override {
        calls.push_back("layout");
        // The node's location is added to the offset passed in: x = 5 and a location of 10 give
        // 15. Without a layout for the node the rectangle keeps its earlier value.
        auto box = tree.layout(node);
        if (box)
            rect = pelk_ui::Rect::from_origin_size({x + box->location.x, y + box->location.y},
                                                   box->size);
    }
    void paint(pelk_ui::widget::PaintContext& context,
               const pelk_ui::permissions::PermissionContext& permissions,
               const pelk_ui::presence::PresenceCtx& presence) override {
        last_permissions = permissions;
        // The base class must still be called, because draw is reached through it.
        Widget::paint(context, permissions, presence);
    }
    void draw(pelk_ui::widget::PaintContext& context) override {
        ++paints;
        calls.push_back("draw");
        // A rectangle of 200 by 100 is filled from (10, 10) to (190, 90), and the margin shows
        // what lies behind.
        context.scene.fill_rect(context.transform, rect.inset(10), color);
    }
    bool handle_event(const pelk_ui::input::InputEvent& event, const pelk_ui::input::Modifiers&,
                      pelk_ui::widget::EventContext& context) override {
        auto* button = std::get_if<pelk_ui::input::PointerButton>(&event);
        if (!button || !button->pressed || button->button != pelk_ui::input::Button::Primary)
            return false;
        // Positions arrive in physical pixels but the rectangle is in units, so (100, 80) at scale
        // 2 becomes (50, 40).
        pelk_ui::Point p{button->position.x / context.scale, button->position.y / context.scale};
        // Stored before the bounds check, so a press that misses also shows here while clicks
        // stays the same.
        last_press = p;
        if (!rect.contains(p)) return false;
        // Raised before the dispatch, so the first press writes "1".
        ++clicks;
        (void)host.dispatch_with_context(context.doc, "test.put",
                                         PutValue("clicks", std::to_string(clicks)), std::nullopt);
        return true;
    }
    std::optional<std::vector<crdt::ChangeHash>> take_action_host_field() override {
        return host.take_baseline_heads();
    }
    std::optional<pelk_ui::a11y::AccessNode> accessibility() const override {
        pelk_ui::a11y::AccessNode root;
        root.label = "Swatch";
        auto button =
            pelk_ui::a11y::AccessNode{}.with_id_string("swatch.button").with_label("Press me");
        button.actions = {0};
        root.children.push_back(button);
        return root;
    }
};

}  // namespace runtime_test_support
