// The runtime's layer over the widget: who sees an event first, and what it paints over.

#include <gtest/gtest.h>

#include "pelk_ui/a11y_codes.hpp"
#include "pelk_ui/continuity_service.hpp"
#include "pelk_ui/overlay.hpp"
#include "pelk_ui/testing.hpp"
#include "support.hpp"

namespace {

using namespace pelk_ui;
using runtime_test_support::Swatch;

// Opens on Ctrl+K while hidden (as a search field would) and then takes every key.
struct ShortcutField : overlay::Overlay {
    bool open = false;
    int keys = 0;
    Color color = Color::rgb8(0x20, 0xc0, 0x40);
    bool visible() const override { return open; }
    void paint(widget::PaintContext& context) override {
        context.scene.fill_rect(context.transform, {10, 10, 40, 40}, color);
    }
    // Returning true keeps the event from the widget. Events other than keys are refused in both
    // states, so clicks pass through even while the field is open.
    bool handle_event(const input::InputEvent& event, const input::Modifiers& modifiers,
                      float) override {
        const auto* key = std::get_if<input::Key>(&event);
        if (!key) return false;
        const std::string* text = key->text();
        // The opening keystroke returns before the counter, so keys holds only what arrives after
        // opening. Without Control, or with another key, a hidden field lets the event go on.
        if (!open && text && *text == "k" && modifiers.control) {
            open = true;
            return true;
        }
        if (open) ++keys;
        return open;
    }
};

// Follows one overlay from hidden to open. The field is held by shared pointer, so the test can
// read its state while the host's layer uses it.
TEST(runtime_Overlay, AHiddenOverlaySeesEventsFirstAndAnOpenOneKeepsThemFromTheWidget) {
    pelk_ui::testing::HostOptions options;
    options.size = {200, 100};
    pelk_ui::testing::TestHost host(std::make_unique<Swatch>(), options);
    auto field = std::make_shared<ShortcutField>();
    host.overlays().add(field);
    ASSERT_TRUE(host.frame().ok());
    auto& swatch = host.root_as<Swatch>();

    // Hidden: a click goes through to the widget, and nothing is painted over it.
    EXPECT_TRUE(host.click({50, 40}));
    EXPECT_EQ(swatch.clicks, 1);
    // Pixel 20,20 lies inside the rectangle the field paints from 10 to 40, so this sample of the
    // bare widget can be compared with one taken after opening.
    auto under = host.pixel(20, 20);

    input::Modifiers control;
    control.control = true;
    EXPECT_TRUE(host.send(input::Key{std::string("k"), true, control}, control));
    EXPECT_TRUE(field->open);
    EXPECT_TRUE(host.press_key(input::NamedKey::Enter));
    EXPECT_EQ(field->keys, 2);  // press and release

    // Opening changes only the field's state; another frame has to be drawn before the pixel can
    // show its colour.
    ASSERT_TRUE(host.frame().ok());
    auto over = host.pixel(20, 20);
    ASSERT_TRUE(over.has_value());
    EXPECT_NE(over, under);
    EXPECT_NEAR(over->g, field->color.g, 0.01);
}

// Uses the layer without a host. While the prompt is hidden, its nodes are absent and an action on
// its join button is refused, although the id belongs to it.
TEST(runtime_Overlay, OnlyAVisibleOverlayIsReadAndAnswersAReadersClick) {
    overlay::OverlayLayer layer;
    auto prompt = std::make_shared<continuity::OfferPrompt>();
    layer.add(prompt);
    const a11y::SemanticAction click{a11y::action::kClick, std::nullopt};
    EXPECT_TRUE(layer.accessibility().empty());
    EXPECT_FALSE(layer.perform_semantic_action("runtime.continuity.join", click));

    prompt->show("Rejoin the call in Lounge?");
    auto nodes = layer.accessibility();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].label, "Rejoin the call in Lounge?");
    ASSERT_EQ(nodes[0].children.size(), 2u);
    EXPECT_EQ(nodes[0].children[0].identifier, "runtime.continuity.dismiss");
    EXPECT_EQ(nodes[0].children[1].identifier, "runtime.continuity.join");
    EXPECT_TRUE(nodes[0].children[1].focused);  // Enter would take Join
    // An id outside the prompt is answered with false even while the prompt is visible, so the
    // layer does not swallow actions meant for other controls.
    EXPECT_FALSE(layer.perform_semantic_action("chat.composer", click));

    struct Row {
        const char* id;
        continuity::PromptChoice choice;
    };
    for (const Row& row : {Row{"runtime.continuity.dismiss", continuity::PromptChoice::Dismiss},
                           Row{"runtime.continuity.join", continuity::PromptChoice::Join}}) {
        SCOPED_TRACE(row.id);
        // Each choice hides the prompt, so it is shown anew for every row. The action only records
        // the choice; take_choice then hands it out.
        prompt->show("Rejoin the call in Lounge?");
        EXPECT_TRUE(layer.perform_semantic_action(row.id, click));
        EXPECT_EQ(prompt->take_choice(), row.choice);
        EXPECT_FALSE(prompt->visible());
        EXPECT_TRUE(layer.accessibility().empty());
    }
}

}  // namespace
