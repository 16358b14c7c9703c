/*
 * Checks three small parts that widgets rely on: permission answers, presence names and colours,
 * and the action bindings derived from an accessibility tree. The tests work on plain values,
 * without a host or a window.
 */
#include <gtest/gtest.h>

#include <set>

#include "pelk_ui/permissions.hpp"
#include "pelk_ui/presence.hpp"
#include "pelk_ui/widget.hpp"

namespace {

using namespace pelk_ui;

TEST(runtime_Permissions, ContextsAnswerReadAndWriteRequests) {
    using permissions::PermissionContext;
    using permissions::PermissionRequest;
    // Each row gives the expected read answer, then the write answer; read only is the case where
    // the two differ.
    const std::tuple<const char*, PermissionContext, bool, bool> rows[] = {
        {"permissive", PermissionContext::permissive(), true, true},
        {"read only", PermissionContext::read_only(), true, false},
        {"denied", PermissionContext::denied(), false, false},
    };
    for (const auto& [name, context, read, write] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(context.check(PermissionRequest::read()), read);
        EXPECT_EQ(context.check(PermissionRequest::write()), write);
    }
}

TEST(runtime_Presence, SelfNameAndColours) {
    presence::PresenceCtx ctx;
    EXPECT_EQ(ctx.self_name(), std::nullopt);
    // A name made of blanks counts as no name, yet the blanks around a real name are kept, as "
    // Ada " shows.
    ctx.self_display_name = "  ";
    EXPECT_EQ(ctx.self_name(), std::nullopt);
    ctx.self_display_name = " Ada ";
    EXPECT_EQ(ctx.self_name(), " Ada ");

    EXPECT_EQ(presence::user_color("u_ada"), presence::user_color("u_ada"));
    EXPECT_EQ(ctx.color_for("u_ada"), presence::user_color("u_ada"));
    // An entry in colors takes precedence over the colour derived from the id.
    ctx.colors["u_ada"] = {1, 2, 3};
    EXPECT_EQ(ctx.color_for("u_ada"), (presence::Rgb{1, 2, 3}));
    // Different ids spread over the palette.
    std::set<std::tuple<int, int, int>> seen;
    for (int i = 0; i < 64; ++i) {
        auto c = presence::user_color("u_" + std::to_string(i));
        seen.insert({c.r, c.g, c.b});
    }
    // A lower bound is used because different ids may share a colour; 64 ids need to reach six
    // distinct ones.
    EXPECT_GE(seen.size(), 6u);
}

TEST(runtime_Widget, SemanticBindingsComeFromNodesWithActions) {
    a11y::AccessNode root;
    root.label = "Chat";
    root.children.push_back(a11y::AccessNode{}.with_id_string("chat.send").with_label("Send"));
    root.children.back().actions = {0, 2};
    root.children.push_back(a11y::AccessNode{}.with_id_string("chat.label").with_label("Plain"));
    a11y::AccessNode list = a11y::AccessNode{}.with_id_key("message-list");
    // The list has no actions itself, so it gets no binding, but its child still does: the search
    // goes on below nodes it leaves out. The child is added before the list is copied into root.
    list.children.push_back(a11y::AccessNode{}.with_id_string("chat.reply:m1"));
    list.children.back().actions = {0};
    root.children.push_back(list);

    auto bindings = widget::semantic_action_bindings(root);
    // Bindings follow tree order, and a label without actions is skipped. Each node_id is the hash
    // of the control's string id.
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0].control_id, "chat.send");
    EXPECT_EQ(bindings[0].actions, (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(bindings[0].node_id, a11y::hash_part(a11y::kFnvOffset, "chat.send"));
    EXPECT_EQ(bindings[1].control_id, "chat.reply:m1");

    // The interface's default derives the same from accessibility().
    struct Tree : widget::Widget {
        a11y::AccessNode node;
        std::optional<a11y::AccessNode> accessibility() const override { return node; }
    } tree;
    tree.node = root;
    EXPECT_EQ(tree.semantic_action_bindings(), bindings);
    struct Plain : widget::Widget {
    } plain;
    // A widget that overrides nothing has no bindings.
    EXPECT_TRUE(plain.semantic_action_bindings().empty());
}

}  // namespace
