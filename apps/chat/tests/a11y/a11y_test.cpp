// The accessibility tree, synthetic nodes and semantic actions of the chat, through the headless
// host on the demo workspace ("Acme Design", #design-crit open, the thread of m_concept open).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/chat_app.hpp"
#include "app/runtime/accessibility.hpp"
#include "doc/access.hpp"
#include "doc/readers.hpp"
#include "doc/writers.hpp"
#include "pelk_ui/a11y_codes.hpp"
#include "pelk_ui/testing.hpp"

namespace {

namespace a11y = pelk_ui::a11y;
using a11y::AccessNode;
using a11y::SemanticAction;

// The id expected of a node named by one string, such as a control id or "message-list". It is
// computed here from the string, so a change in how the tree derives its ids fails the tests.
std::uint64_t key_id(std::string_view key) {
    return a11y::hash_part(a11y::kFnvOffset, key);
}
// The second string is folded onto the hash of the first, so the order of the arguments matters: a
// heading puts its literal first, a message puts its own id first.
std::uint64_t pair_id(std::string_view first, std::string_view second) {
    return a11y::hash_part(a11y::hash_part(a11y::kFnvOffset, first), second);
}

// An action without a text. That is enough for click, focus and default; a kSetValue built this
// way is refused.
SemanticAction act(std::uint32_t code) {
    return SemanticAction{code, std::nullopt};
}
SemanticAction set_value(std::string text) {
    return SemanticAction{a11y::action::kSetValue, std::move(text)};
}

// Runs the chat in a headless host and lets tests reach into its state. The tree and the actions
// are answered from the state as it stands, so a test may change a field and look at once. A frame
// is needed when the regions must be laid out again or the document read again.
class a11y_Chat : public ::testing::Test {
  protected:
    // The first frame runs here, so each test starts with regions already laid out and semantic
    // targets to look up.
    a11y_Chat()
        : chat_(app::ChatApp::new_default().release()),
          host_(std::unique_ptr<app::ChatApp>(chat_)) {
        frame();
    }

    app::ChatApp& chat() { return *chat_; }
    crdt::Document& doc() { return host_.doc(); }
    pelk_ui::testing::TestHost& host() { return host_; }
    // ASSERT_TRUE returns from the enclosing void function, and a constructor could not hold it
    // directly. A failure ends only this helper; the caller goes on with the failure recorded.
    void frame() { ASSERT_TRUE(host_.frame().ok()); }

    AccessNode tree() {
        auto root = host_.accessibility();
        EXPECT_TRUE(root.has_value());
        // A missing tree is recorded as a failure and replaced by an empty node, so callers can
        // walk the children without a check of their own.
        return root.value_or(AccessNode{});
    }
    // The root's child with that identifier (control nodes carry their control id).
    std::optional<AccessNode> control(std::string_view id) {
        // The loop binds to a member of the returned root, which keeps the whole temporary alive
        // until the loop ends. The match is returned as a copy and may outlive it.
        for (auto& child : tree().children) {
            if (child.identifier == id) return child;
        }
        return std::nullopt;
    }
    std::optional<AccessNode> child_with_id(std::uint64_t id) {
        for (auto& child : tree().children) {
            if (child.id == id) return child;
        }
        return std::nullopt;
    }
    // Looks among the semantic targets instead of the tree. Tests use it to show that a control
    // was drawn before they act on it, so that a refusal later cannot be put down to a missing
    // region.
    bool has_target(std::string_view id) {
        return app::find_target_by_control_id(chat_->semantic_targets(), id).has_value();
    }
    // The new permissions are followed by a frame, so the regions are laid out under them before
    // the test goes on.
    void set_write(bool allowed) {
        host_.set_permissions(allowed ? pelk_ui::permissions::PermissionContext::permissive()
                                      : pelk_ui::permissions::PermissionContext::read_only());
        frame();
    }
    // Puts an open menu straight into the app's state, with no press and no frame. Each call
    // replaces the menu held before, which a test needs after a click has closed it.
    void hold_menu(app::MenuSubject subject, std::vector<app::MenuItemKind> kinds) {
        chat_->context_menu = app::open_context_menu(std::move(subject), std::move(kinds),
                                                     chat_->app_rect, {300, 300});
    }

  public:
    // The details pane shows the open thread with its composer.
    void show_thread() {
        chat_->details_toggle = app::PaneToggle::open();
        frame();
    }
    // Edits the user's latest top-level message (the conversation shows the latest ones).
    void edit_own_message() {
        // The search runs from the back, so the first match is the newest. Replies are passed over
        // because the conversation does not list them.
        auto own = std::find_if(
            chat_->messages.rbegin(), chat_->messages.rend(),
            [&](const doc::Message& m) { return m.author == chat_->identity.id && !m.parent; });
        ASSERT_NE(own, chat_->messages.rend());
        chat_->start_edit(own->id);
        ASSERT_TRUE(chat_->editing.has_value());
        frame();
    }
    void rename_channel() {
        // The renamed channel is not the open one, which is c_crit.
        chat_->begin_rename(app::subject::Channel{"c_random"});
        ASSERT_TRUE(chat_->renaming.has_value());
        frame();
    }

  protected:
    // Reads the flag from the document and not from the app's message list, so a write shows
    // without a frame. A message that is not there is a failure and reads as not pinned.
    bool pinned(std::string_view message) {
        auto found = doc::read_message(doc(), "c_crit", message);
        EXPECT_TRUE(found.has_value()) << message;
        return found && found->pinned;
    }

  private:
    // Does not own the app: host_ does, through the unique_ptr made from this pointer. It must
    // stay declared before host_, because members are initialised in declaration order and host_
    // is built from it.
    app::ChatApp* chat_;
    pelk_ui::testing::TestHost host_;
};

TEST_F(a11y_Chat, RootIsTheApplicationWithTheModesDescription) {
    AccessNode root = tree();
    EXPECT_EQ(root.label, "Chat");
    EXPECT_EQ(root.role, 2u);
    EXPECT_FALSE(root.id.has_value());
    EXPECT_EQ(root.description, "Channels in the current Pelk workspace");

    // The description depends on the mode alone; the label and role checked above are not expected
    // to change with it.
    chat().inbox_mode = true;
    frame();
    EXPECT_EQ(tree().description, "Inbox: conversations across Pelk workspaces");
}

// The control nodes come first among the root's children and in the order of the semantic targets,
// so node i is compared with target i. Synthetic nodes such as the heading and the message list
// follow them, hence "at least as many" for the size.
TEST_F(a11y_Chat, ControlNodesFollowTheSemanticTargets) {
    auto targets = chat().semantic_targets();
    ASSERT_FALSE(targets.empty());
    // The focus is an index into the semantic targets, so the node at index 1 and no other control
    // must report it.
    chat().keyboard_focus = 1;
    AccessNode root = tree();
    ASSERT_GE(root.children.size(), targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const AccessNode& node = root.children[i];
        std::string id = app::control_id(targets[i].target);
        SCOPED_TRACE(id);
        EXPECT_EQ(node.label, targets[i].label);
        EXPECT_EQ(node.role, targets[i].role);
        EXPECT_EQ(node.bounds, targets[i].rect);
        EXPECT_EQ(node.synthetic_index, i);
        EXPECT_EQ(node.identifier, id);
        EXPECT_EQ(node.id, key_id(id));
        EXPECT_EQ(node.focused, i == 1);
        // Roles 6 and 9 report selected and role 18 reports toggled, both filled from the target's
        // one toggled flag. For other roles the optional must be empty, which is not the same as
        // false.
        bool selectable = node.role == 6 || node.role == 9;
        EXPECT_EQ(node.selected.has_value(), selectable);
        EXPECT_EQ(node.toggled.has_value(), node.role == 18);
        if (selectable) {
            EXPECT_EQ(*node.selected, targets[i].toggled);
        }
        if (node.role == 18) {
            EXPECT_EQ(*node.toggled, targets[i].toggled);
        }
    }
    // Regions repeat (a channel row is one region per part of it) but nodes do not.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // Compares each pair once. Both indices stay below targets.size(), which the size check
        // above has shown to be within the children.
        for (std::size_t j = i + 1; j < targets.size(); ++j) {
            EXPECT_NE(root.children[i].identifier, root.children[j].identifier);
        }
    }
    // Message rows and backdrops are regions but not controls.
    for (const auto& target : targets) {
        EXPECT_FALSE(std::holds_alternative<app::target::MessageMenu>(target.target));
        EXPECT_FALSE(std::holds_alternative<app::target::Dismiss>(target.target));
    }
}

// An open and a closed channel differ in the value of selected, not in its presence: the closed
// one must say false and not leave it out.
TEST_F(a11y_Chat, ChannelRowsCarryTheirSelection) {
    auto current = control("chat.channel:c_crit");
    auto other = control("chat.channel:c_random");
    ASSERT_TRUE(current && other);
    EXPECT_EQ(current->selected, true);
    EXPECT_EQ(other->selected, false);
    EXPECT_FALSE(current->toggled.has_value());
}

TEST_F(a11y_Chat, TextInputsCarryTheirValueAndSelection) {
    struct Row {
        const char* id;
        app::TextInput* input;
        // The helpers named in the table are public in the fixture because a test class derived
        // from it may not form a pointer such as &a11y_Chat::show_thread to a protected member.
        void (a11y_Chat::*show)();
    };
    // The main composer needs no helper, as the fixture's first frame has drawn it. The rows share
    // one chat, so the thread pane and the edit from earlier rows are still there when the rename
    // starts.
    const Row rows[] = {
        {"chat.composer", &chat().composer, nullptr},
        {"chat.thread-composer", &chat().thread_composer, &a11y_Chat::show_thread},
        {"chat.message-edit", &chat().edit_input, &a11y_Chat::edit_own_message},
        {"chat.rename", &chat().rename_input, &a11y_Chat::rename_channel},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        if (row.show) (this->*row.show)();
        row.input->set_text("hello there");
        // No frame follows the change: the node has to take its text and selection from the input
        // itself. Offsets 1 to 4 cover "ell".
        row.input->select(1, 4);
        auto node = control(row.id);
        ASSERT_TRUE(node.has_value());
        EXPECT_EQ(node->value, "hello there");
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ(node->text_selection, (a11y::TextSelection{1, 4}));

        // A cursor without a selection is reported as an empty range, with start and end both 3.
        row.input->set_cursor(3);
        node = control(row.id);
        ASSERT_TRUE(node.has_value());
        EXPECT_EQ(node->text_selection, (a11y::TextSelection{3, 3}));
    }
    // Other controls carry neither.
    auto row = control("chat.channel:c_crit");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->value, "");
    EXPECT_FALSE(row->text_selection.has_value());
}

// The heading's id is made from the channel's id, so switching channels gives a different node and
// not the same node with a new label.
TEST_F(a11y_Chat, ConversationHeading) {
    auto heading = child_with_id(pair_id("conversation-heading", "c_crit"));
    ASSERT_TRUE(heading.has_value());
    EXPECT_EQ(heading->label, "# design-crit");
    EXPECT_EQ(heading->role, 34u);
    EXPECT_EQ(heading->heading_level, 1u);
    EXPECT_EQ(heading->bounds, chat().header_rect());
    EXPECT_EQ(heading->description, "Share work, get sharp feedback");

    // Checked on the tree as the app holds it now: a frame would read the document again.
    auto& channel = *std::find_if(chat().channels.begin(), chat().channels.end(),
                                  [](const doc::Channel& c) { return c.id == "c_crit"; });
    // A topic with visible text is passed on untrimmed, while one of blanks alone, as set below,
    // gives an empty description.
    channel.topic = "  spaced out \n";
    heading = child_with_id(pair_id("conversation-heading", "c_crit"));
    ASSERT_TRUE(heading.has_value());
    EXPECT_EQ(heading->description, "  spaced out \n");
    channel.topic = " \t ";
    heading = child_with_id(pair_id("conversation-heading", "c_crit"));
    ASSERT_TRUE(heading.has_value());
    EXPECT_EQ(heading->description, "");

    // A voice channel is headed by a speaker sign in place of "# ".
    chat().current_channel = "c_standup";
    heading = child_with_id(pair_id("conversation-heading", "c_standup"));
    ASSERT_TRUE(heading.has_value());
    EXPECT_EQ(heading->label, "🔊 Daily Standup");

    // A current channel missing from the channel list gives no heading node at all; role 34 is the
    // one checked on the heading above.
    chat().current_channel = "c_gone";
    for (const auto& child : tree().children) EXPECT_NE(child.role, 34u) << child.label;
}

TEST_F(a11y_Chat, MessageListLeavesOutReplies) {
    auto list = child_with_id(key_id("message-list"));
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->label, "Messages");
    EXPECT_EQ(list->role, 8u);
    // These point into the app's message list. They are good only until the frame further down,
    // which reads the document again.
    std::vector<const doc::Message*> top;
    bool has_reply = false;
    for (const auto& m : chat().messages) {
        if (m.parent) {
            has_reply = true;
        } else {
            top.push_back(&m);
        }
    }
    // Without a reply in the data the size check below would pass even if replies were listed.
    ASSERT_TRUE(has_reply) << "the demo has a thread";
    ASSERT_EQ(list->children.size(), top.size());
    for (std::size_t i = 0; i < top.size(); ++i) {
        SCOPED_TRACE(top[i]->id);
        const AccessNode& node = list->children[i];
        auto author = chat().find_person(top[i]->author);
        ASSERT_TRUE(author.has_value());
        EXPECT_EQ(node.label, author->name + ": " + top[i]->text);
        EXPECT_EQ(node.role, 9u);
        // The message's own id is hashed first and the literal second, the reverse of the heading.
        EXPECT_EQ(node.id, pair_id(top[i]->id, "message"));
    }

    // An author with no matching person still gets a node, labelled "Unknown person". The message
    // goes into the document, so a frame has to run before the app lists it, and it is listed
    // last.
    doc::NewMessage stranger;
    stranger.author = "u_nobody";
    stranger.text = "hi";
    doc::insert_message(doc(), "c_crit", "m_stranger", stranger);
    frame();
    list = child_with_id(key_id("message-list"));
    ASSERT_TRUE(list.has_value());
    ASSERT_FALSE(list->children.empty());
    EXPECT_EQ(list->children.back().label, "Unknown person: hi");
}

// The menu's node is the root's last child, after the controls and the other synthetic nodes. It
// comes from the held menu alone, since no frame runs between holding it and reading the tree.
TEST_F(a11y_Chat, ContextMenuNodeOnlyWhileHeld) {
    for (const auto& child : tree().children) EXPECT_NE(child.role, 21u);
    hold_menu(app::subject::Message{"m_concept"}, {app::MenuItemKind::PinUnpin});
    AccessNode root = tree();
    ASSERT_FALSE(root.children.empty());
    EXPECT_EQ(root.children.back().role, 21u);
}

// A synthetic path is valid only with exactly one index, and that index below the number of
// targets. The count itself is the first index out of range, and {1, 0} starts with a valid index,
// so its length is what rules it out.
TEST_F(a11y_Chat, SyntheticRectAndFocus) {
    auto targets = chat().semantic_targets();
    ASSERT_GE(targets.size(), 2u);
    auto count = static_cast<std::uint32_t>(targets.size());
    const std::uint32_t one[] = {1};
    const std::uint32_t past[] = {count};
    const std::uint32_t two[] = {1, 0};

    EXPECT_EQ(chat().synthetic_accessibility_rect(one), targets[1].rect);
    EXPECT_EQ(chat().synthetic_accessibility_rect(past), std::nullopt);
    EXPECT_EQ(chat().synthetic_accessibility_rect(two), std::nullopt);
    EXPECT_EQ(chat().synthetic_accessibility_rect({}), std::nullopt);

    // Cleared first, so that the 1 found afterwards can only come from the call.
    chat().keyboard_focus.reset();
    EXPECT_TRUE(chat().focus_synthetic_accessibility(one));
    EXPECT_EQ(chat().keyboard_focus, 1u);
    // The arrays differ in length and so in type; as spans they fit one braced list. A refused
    // path must leave the earlier focus in place and not clear it.
    for (auto path : {std::span<const std::uint32_t>(past), std::span<const std::uint32_t>(two),
                      std::span<const std::uint32_t>()}) {
        EXPECT_FALSE(chat().focus_synthetic_accessibility(path));
        EXPECT_EQ(chat().keyboard_focus, 1u);
    }
    auto focused = control(app::control_id(targets[1].target));
    ASSERT_TRUE(focused.has_value());
    EXPECT_TRUE(focused->focused);
}

// Click and default both open a channel, while focus is answered with false and leaves the open
// channel alone.
TEST_F(a11y_Chat, ActivatingAChannelByControlId) {
    ASSERT_TRUE(has_target("chat.channel:c_random"));
    EXPECT_FALSE(
        host().perform_semantic_action("chat.channel:c_random", act(a11y::action::kFocus)));
    EXPECT_EQ(chat().current_channel, "c_crit");
    EXPECT_TRUE(host().perform_semantic_action("chat.channel:c_random", act(a11y::action::kClick)));
    EXPECT_EQ(chat().current_channel, "c_random");
    // Lays the regions out for the newly opened channel before the next action looks up its id.
    frame();
    EXPECT_TRUE(host().perform_semantic_action("chat.channel:c_crit", act(a11y::action::kDefault)));
    EXPECT_EQ(chat().current_channel, "c_crit");
}

// The ids are tried with a click, which does act on a real channel row, so the refusal is due to
// the id and not to the action.
TEST_F(a11y_Chat, UnknownIdsAnswerFalse) {
    for (const char* id : {"chat.channel:c_nowhere", "", "nonsense", "chat.control:whatever"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(host().perform_semantic_action(id, act(a11y::action::kClick)));
    }
    EXPECT_EQ(chat().current_channel, "c_crit");
}

TEST_F(a11y_Chat, SettingTheComposerTextWritesTheDraft) {
    // Focus starts on the thread's composer, so the checks below show that a text edit moves it to
    // the input that was edited.
    chat().thread_composer_focused = true;
    ASSERT_TRUE(
        host().perform_semantic_action("chat.composer", set_value("typed by a screen reader")));
    EXPECT_EQ(chat().drafts.read("c_crit"), "typed by a screen reader");
    EXPECT_EQ(chat().composer.text(), "typed by a screen reader");
    EXPECT_FALSE(chat().thread_composer_focused);
    EXPECT_TRUE(chat().composer.is_focused());

    // A text edit without a text, and a code inputs do not answer, change nothing.
    EXPECT_FALSE(host().perform_semantic_action("chat.composer", act(a11y::action::kSetValue)));
    EXPECT_FALSE(host().perform_semantic_action("chat.composer", act(a11y::action::kDefault)));
    EXPECT_EQ(chat().drafts.read("c_crit"), "typed by a screen reader");

    // The change is written once: the next frame has nothing left to write.
    frame();
    EXPECT_EQ(chat().composer.text(), "typed by a screen reader");

    // Replacing the selection is the other text edit, written the same way.
    chat().composer.select(0, 5);
    ASSERT_TRUE(host().perform_semantic_action(
        "chat.composer", SemanticAction{a11y::action::kReplaceSelectedText, "written"}));
    EXPECT_EQ(chat().drafts.read("c_crit"), "written by a screen reader");
}

TEST_F(a11y_Chat, ThreadComposerTextOnlyWhileAThreadIsOpen) {
    show_thread();
    ASSERT_TRUE(has_target("chat.thread-composer"));
    ASSERT_TRUE(host().perform_semantic_action("chat.thread-composer", set_value("in the thread")));
    // A thread's draft has a key of its own, made of the channel and the root message; the
    // channel's draft must stay empty.
    EXPECT_EQ(chat().drafts.read("c_crit::t::m_concept"), "in the thread");
    EXPECT_TRUE(chat().thread_composer_focused);
    EXPECT_EQ(chat().drafts.read("c_crit"), "");

    // The thread closes after the frame that drew its composer.
    chat().thread_parent.reset();
    // Cleared by hand, so that a refused edit which still took the focus would show. No frame runs
    // either, so the refusal has to come from the closed thread and not from a new layout.
    chat().thread_composer_focused = false;
    EXPECT_FALSE(host().perform_semantic_action("chat.thread-composer", set_value("refused")));
    EXPECT_FALSE(chat().thread_composer_focused);
    EXPECT_EQ(chat().drafts.read("c_crit::t::m_concept"), "in the thread");
}

TEST_F(a11y_Chat, EditAndRenameFieldsOnlyWhileActive) {
    edit_own_message();
    ASSERT_TRUE(has_target("chat.message-edit"));
    EXPECT_TRUE(host().perform_semantic_action("chat.message-edit", set_value("edited")));
    EXPECT_EQ(chat().edit_input.text(), "edited");
    // Ends the edit without a frame, so the field's region is the one already laid out. The late
    // text must be refused because nothing is being edited, and the input keeps its old text.
    chat().editing.reset();
    EXPECT_FALSE(host().perform_semantic_action("chat.message-edit", set_value("late")));
    EXPECT_EQ(chat().edit_input.text(), "edited");

    rename_channel();
    ASSERT_TRUE(has_target("chat.rename"));
    EXPECT_TRUE(host().perform_semantic_action("chat.rename", set_value("renamed")));
    EXPECT_EQ(chat().rename_input.text(), "renamed");
    EXPECT_EQ(chat().drafts.read("c_crit"), "") << "neither is a draft";

    chat().renaming.reset();
    EXPECT_FALSE(host().perform_semantic_action("chat.rename", set_value("late")));
    EXPECT_EQ(chat().rename_input.text(), "renamed");
}

TEST_F(a11y_Chat, ContextMenuItemsRunOnlyWithWritePermission) {
    // With no menu held, the item's id finds nothing.
    EXPECT_FALSE(host().perform_semantic_action("context-menu:item:0", act(a11y::action::kClick)));

    // The item toggles, so the expectations are relative to the state found here and not to a
    // fixed value.
    bool before = pinned("m_concept");
    hold_menu(app::subject::Message{"m_concept"}, {app::MenuItemKind::PinUnpin});
    // Focus only highlights: the menu stays, nothing runs.
    EXPECT_TRUE(host().perform_semantic_action("context-menu:item:0", act(a11y::action::kFocus)));
    ASSERT_TRUE(chat().context_menu.has_value());
    EXPECT_EQ(pinned("m_concept"), before);

    EXPECT_TRUE(host().perform_semantic_action("context-menu:item:0", act(a11y::action::kClick)));
    EXPECT_FALSE(chat().context_menu.has_value());
    EXPECT_EQ(pinned("m_concept"), !before);

    // Without write permission the click still answers true, as the item was found and run, but
    // the document does not change: the pin stays as the permitted click left it. The menu is held
    // anew because that click closed it.
    set_write(false);
    hold_menu(app::subject::Message{"m_concept"}, {app::MenuItemKind::PinUnpin});
    EXPECT_TRUE(host().perform_semantic_action("context-menu:item:0", act(a11y::action::kClick)));
    EXPECT_EQ(pinned("m_concept"), !before);
}

}  // namespace
