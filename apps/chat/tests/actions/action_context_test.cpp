/*
 * Runs a table of built chat actions through action_context and checks the application, resource
 * and label that come back. Each row holds an action made by a builder next to the context it
 * should yield, and one loop compares the two. While it compares, the loop ticks off which
 * alternative of the ChatAction variant the row used, and a last loop fails for an alternative
 * that no row reached. A new kind of action therefore needs a row here before the test passes
 * again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/action_context.hpp"
#include "actions/chat_action_builders.hpp"

namespace actions {
namespace {

using model::ChatAction;

// One action and the context expected for it. In these rows the address is the kind, a colon and
// an id, so m_1 under chat.message gives chat.message:m_1. The resource label is the fixed word
// Message for messages and the bare id for channels, categories and calls: action_context is given
// the action alone, with no document in which to look up a name.
struct ContextRow {
    std::string name;
    ChatAction action;
    std::string kind;
    std::string address;
    std::string resource_label;
    std::string label;
};

// Rows for a switch come in pairs, because the flag changes the label but not the resource:
// pin_message with true gives "Pin message", with false "Unpin message", both at chat.message:m_3.
// Create actions point at the id of the new thing and not at its parent, so create_channel with
// ws_1, cat_1 and c_new gives chat.channel:c_new.
TEST(actions_Context, EveryActionHasItsResourceAndLabel) {
    model::AgentWork work;
    const std::vector<ContextRow> rows = {
        {"send", build::send_message("c_1", "m_1", "u_1", 5, "hi", std::nullopt, std::nullopt, {}),
         "chat.message", "chat.message:m_1", "Message", "Send message"},
        {"edit", build::edit_message("c_1", "m_1", "hi", 5), "chat.message", "chat.message:m_1",
         "Message", "Edit message"},
        {"delete message", build::delete_message("c_1", "m_1"), "chat.message", "chat.message:m_1",
         "Message", "Delete message"},
        {"add reaction", build::add_reaction("c_1", "m_2", "x", "u_1"), "chat.message",
         "chat.message:m_2", "Message", "Add reaction"},
        {"remove reaction", build::remove_reaction("c_1", "m_2", "x", "u_1"), "chat.message",
         "chat.message:m_2", "Message", "Remove reaction"},
        {"pin", build::pin_message("c_1", "m_3", true), "chat.message", "chat.message:m_3",
         "Message", "Pin message"},
        {"unpin", build::pin_message("c_1", "m_3", false), "chat.message", "chat.message:m_3",
         "Message", "Unpin message"},
        {"create channel targets the new channel",
         build::create_channel("ws_1", "cat_1", "c_new", "n", {}), "chat.channel",
         "chat.channel:c_new", "c_new", "Create channel"},
        {"create category targets the new category", build::create_category("ws_1", "cat_new", "n"),
         "chat.category", "chat.category:cat_new", "cat_new", "Create category"},
        {"rename category", build::rename_category("cat_1", "n"), "chat.category",
         "chat.category:cat_1", "cat_1", "Rename category"},
        {"delete category", build::delete_category("cat_1"), "chat.category", "chat.category:cat_1",
         "cat_1", "Delete category"},
        {"collapse", build::set_category_collapsed("cat_1", true), "chat.category",
         "chat.category:cat_1", "cat_1", "Collapse category"},
        {"expand", build::set_category_collapsed("cat_1", false), "chat.category",
         "chat.category:cat_1", "cat_1", "Expand category"},
        {"move up", build::reorder_channel("c_1", true), "chat.channel", "chat.channel:c_1", "c_1",
         "Move channel up"},
        {"move down", build::reorder_channel("c_1", false), "chat.channel", "chat.channel:c_1",
         "c_1", "Move channel down"},
        {"rename channel", build::rename_channel("c_1", "n"), "chat.channel", "chat.channel:c_1",
         "c_1", "Rename channel"},
        {"delete channel", build::delete_channel("c_1"), "chat.channel", "chat.channel:c_1", "c_1",
         "Delete channel"},
        {"archive", build::archive_channel("c_1", true), "chat.channel", "chat.channel:c_1", "c_1",
         "Archive channel"},
        {"unarchive", build::archive_channel("c_1", false), "chat.channel", "chat.channel:c_1",
         "c_1", "Unarchive channel"},
        {"mark read is labelled by the channel id", build::mark_read("c_1", "u_1", 3),
         "chat.channel", "chat.channel:c_1", "c_1", "Mark channel read"},
        {"agent work targets the message", build::set_agent_work("c_1", "m_4", work, std::nullopt),
         "chat.message", "chat.message:m_4", "Message", "Update agent work"},
        {"join", build::join_call("c_v", "u_1"), "chat.call", "chat.call:c_v", "c_v", "Join call"},
        {"leave", build::leave_call("c_v", "u_2"), "chat.call", "chat.call:c_v", "c_v",
         "Leave call"},
        {"call state", build::set_call_state("c_v", "u_3", true, false, false), "chat.call",
         "chat.call:c_v", "c_v", "Update call state"},
        {"start presenting", build::set_screen_share("c_v", "u_1", true), "chat.call",
         "chat.call:c_v", "c_v", "Start presenting"},
        {"stop presenting", build::set_screen_share("c_v", "u_1", false), "chat.call",
         "chat.call:c_v", "c_v", "Stop presenting"},
        {"ticket", build::set_call_ticket("c_v", "u_1", "sim://local"), "chat.call",
         "chat.call:c_v", "c_v", "Update call connection"},
    };
    // One slot for each alternative of the variant, counted at compile time, so the vector grows
    // by itself when an alternative is added.
    std::vector<bool> seen(std::variant_size_v<decltype(ChatAction::value)>, false);
    for (const ContextRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The two rows of a pair such as archive and unarchive hold the same alternative and mark
        // the same slot, so the final check counts kinds of action, not labels.
        seen[row.action.value.index()] = true;
        pelk_actions::ActionContext context = action_context(row.action);
        EXPECT_EQ(context.application_id, "org.pelk.Chat");
        EXPECT_EQ(context.application_name, "Chat");
        EXPECT_EQ(context.label, row.label);
        EXPECT_EQ(context.origin, "");
        // Ends the test on failure, because the lines below dereference the optional.
        ASSERT_TRUE(context.resource.has_value());
        EXPECT_EQ(context.resource->kind, row.kind);
        EXPECT_EQ(context.resource->address, row.address);
        EXPECT_EQ(context.resource->label, row.resource_label);
    }
    // Has to follow the loop that fills the slots. The number printed is the position of the
    // alternative in the variant, counted from zero.
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "no row for action " << i;
}

}  // namespace
}  // namespace actions
