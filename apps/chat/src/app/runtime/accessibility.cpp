// The accessibility tree and semantic actions, both read from the semantic targets of the last
// drawn frame so that node numbers, keyboard focus and action ids agree.

#include "app/runtime/accessibility.hpp"

#include <string>
#include <utility>
#include <variant>

#include "app/chat_app.hpp"
#include "doc/access.hpp"
#include "pelk_ui/a11y_codes.hpp"
#include "views/access_nodes.hpp"

namespace app {
namespace {

namespace a11y = pelk_ui::a11y;

// Control ids that begin with this belong to the open context menu. perform_semantic_action tests
// for it before searching the drawn targets, and hands the menu the whole id, prefix included.
constexpr std::string_view kMenuItemPrefix = "context-menu:item:";

// Empty text counts as blank, since the search then finds nothing either. Only ASCII white space
// is skipped: a tab and a newline are blank, a no-break space is not.
bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// The text input behind one of the four input targets, none for any other target.
const TextInput* input_of(const ChatApp& app, const UiTarget& target) {
    if (std::holds_alternative<target::FocusRename>(target)) return &app.rename_input;
    if (std::holds_alternative<target::FocusEdit>(target)) return &app.edit_input;
    if (std::holds_alternative<target::FocusMain>(target)) return &app.composer;
    if (std::holds_alternative<target::FocusThread>(target)) return &app.thread_composer;
    return nullptr;
}

// Has to name the same four targets as input_of. perform_semantic_action treats a target missing
// here as a plain control, and takes an input that is none of main, thread or edit to be the
// rename input.
bool is_text_input(const UiTarget& target) {
    return std::holds_alternative<target::FocusRename>(target) ||
           std::holds_alternative<target::FocusEdit>(target) ||
           std::holds_alternative<target::FocusMain>(target) ||
           std::holds_alternative<target::FocusThread>(target);
}

// A text channel named general is labelled "# general", a voice channel of that name "🔊 general".
// Without a current channel there is no heading, and accessibility() leaves it out.
std::optional<a11y::AccessNode> heading_node(const ChatApp& app) {
    auto channel = app.find_channel(app.current_channel);
    if (!channel) return std::nullopt;
    const char* prefix = channel->kind == model::ChannelKind::Voice ? "🔊" : "#";
    a11y::AccessNode node = a11y::AccessNode{}
                                .with_label(std::string(prefix) + " " + channel->name)
                                .with_id_pair("conversation-heading", channel->id);
    node.role = a11y::role::kHeading;
    node.heading_level = 1;
    node.bounds = app.header_rect();
    if (!blank(channel->topic)) node.description = channel->topic;
    return node;
}

// The list node is there even when it has no messages; its children come from the app's messages
// and people.
a11y::AccessNode message_list_node(const ChatApp& app) {
    a11y::AccessNode node =
        a11y::AccessNode{}.with_label_str("Messages").with_id_key("message-list");
    node.role = a11y::role::kList;
    node.children = views::message_access_node(app.messages, app.people);
    return node;
}

}  // namespace

std::vector<a11y::AccessNode> semantic_access_nodes(const std::vector<SemanticTarget>& targets,
                                                    const ChatApp& app) {
    std::vector<a11y::AccessNode> nodes;
    nodes.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const SemanticTarget& target = targets[i];
        a11y::AccessNode node =
            a11y::AccessNode{}.with_label(target.label).with_id_string(control_id(target.target));
        node.role = target.role;
        node.bounds = target.rect;
        // The number is the target's position, and the two synthetic methods below take it back as
        // a path of one element: the third target gets 2, and the path {2} finds it again.
        node.synthetic_index = static_cast<std::uint32_t>(i);
        node.focused = app.keyboard_focus == i;
        // The target has one flag for two meanings: entries in a navigation or list report it as
        // selected, toggle buttons as toggled. Other roles leave both fields untouched, so a plain
        // button does not appear to have a state.
        if (target.role == a11y::role::kNavigationEntry || target.role == a11y::role::kListItem) {
            node.selected = target.toggled;
        } else if (target.role == a11y::role::kToggleButton) {
            node.toggled = target.toggled;
        }
        if (const TextInput* input = input_of(app, target.target)) {
            node.value = input->text();
            // Without a selection the caret is reported as an empty range: a cursor at 5 gives 5
            // to 5.
            if (auto selection = input->selection()) {
                node.text_selection = a11y::TextSelection{selection->anchor, selection->focus};
            } else {
                node.text_selection = a11y::TextSelection{input->cursor(), input->cursor()};
            }
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// The controls come first, so child i of the root is semantic target i; the heading, the message
// list and an open context menu follow and take no synthetic number here.
std::optional<a11y::AccessNode> ChatApp::accessibility() const {
    a11y::AccessNode root = a11y::AccessNode{}.with_label_str("Chat").with_description_str(
        inbox_mode ? "Inbox: conversations across Pelk workspaces"
                   : "Channels in the current Pelk workspace");
    root.role = a11y::role::kApplication;
    root.children = semantic_access_nodes(semantic_targets(), *this);
    if (auto heading = heading_node(*this)) root.children.push_back(std::move(*heading));
    root.children.push_back(message_list_node(*this));
    if (context_menu) {
        if (auto menu = context_menu->menu.accessibility())
            root.children.push_back(std::move(*menu));
    }
    return root;
}

std::optional<pelk_ui::Rect> ChatApp::synthetic_accessibility_rect(
    std::span<const std::uint32_t> path) const {
    // Targets have no nested targets, so an empty path or a longer one names nothing.
    if (path.size() != 1) return std::nullopt;
    auto targets = semantic_targets();
    // The path may come from an earlier frame with more targets: with three targets now, 3 is
    // already out of range.
    if (path[0] >= targets.size()) return std::nullopt;
    return targets[path[0]].rect;
}

// Moves the keyboard focus without activating the control. On false the focus stays where it was.
bool ChatApp::focus_synthetic_accessibility(std::span<const std::uint32_t> path) {
    if (path.size() != 1) return false;
    if (path[0] >= semantic_targets().size()) return false;
    keyboard_focus = path[0];
    return true;
}

// Returns whether the action was used. Menu items are handled first, then plain controls, then the
// text inputs, whose edits are applied directly to the input.
bool ChatApp::perform_semantic_action(std::string_view control_id,
                                      const a11y::SemanticAction& action, crdt::Document& doc) {
    if (control_id.starts_with(kMenuItemPrefix)) {
        if (!context_menu) return false;
        // The menu is taken out of the app while it handles the action, and goes back only if it
        // is still open afterwards.
        OpenContextMenu held = std::move(*context_menu);
        context_menu.reset();
        auto response = held.menu.perform_semantic_action(control_id, action);
        // The subject and the kinds are copied because held may be moved away two lines below,
        // while the chosen item still needs both.
        MenuSubject subject = held.subject;
        std::vector<MenuItemKind> kinds = held.kinds;
        if (held.menu.is_open()) context_menu = std::move(held);
        // An action can be used by the menu without choosing an item, so its own answer is passed
        // on.
        if (!response.chosen) return response.used;
        // The position comes from the toolkit; one past our kinds runs nothing.
        if (*response.chosen < kinds.size())
            run_context_menu_item(subject, kinds[*response.chosen], doc);
        return true;
    }

    auto target = find_target_by_control_id(semantic_targets(), control_id);
    if (!target) return false;

    // Plain controls know only click and default, which do the same; a request to set a value, for
    // example, is reported as unused.
    if (!is_text_input(*target)) {
        if (action.code != a11y::action::kClick && action.code != a11y::action::kDefault)
            return false;
        activate_target(std::move(*target), doc);
        return true;
    }

    // Click and focus take the same path as activating the target; only the two editing actions go
    // on from here.
    if (action.code == a11y::action::kClick || action.code == a11y::action::kFocus) {
        activate_target(std::move(*target), doc);
        return true;
    }
    if (action.code != a11y::action::kSetValue && action.code != a11y::action::kReplaceSelectedText)
        return false;

    // The key each input's text is kept under, none for inputs whose text is not a draft.
    TextInput* input = nullptr;
    std::optional<std::string> draft_key;
    if (std::holds_alternative<target::FocusMain>(*target)) {
        // The flag says which composer has the focus, and sync_input_focus runs after it is
        // settled.
        thread_composer_focused = false;
        input = &composer;
        draft_key = current_channel;
    } else if (std::holds_alternative<target::FocusThread>(*target)) {
        // The key is fetched before the focus flag changes, so without a thread the call leaves
        // the focus alone.
        draft_key = thread_draft_key();
        if (!draft_key) return false;
        thread_composer_focused = true;
        input = &thread_composer;
    } else if (std::holds_alternative<target::FocusEdit>(*target)) {
        // The target comes from the last drawn frame, and the edit may have ended since; the same
        // holds for renaming below.
        if (!editing) return false;
        input = &edit_input;
    } else {
        if (!renaming) return false;
        input = &rename_input;
    }

    if (!input->perform_action(action)) return false;
    // The change is written here; leaving it pending would write it a second time later.
    (void)input->take_changed_text();
    // Composer text is stored as a draft and the app reloaded from the document. Text being edited
    // or renamed has no key and stays in its input.
    if (draft_key) {
        drafts.write(*draft_key, input->text());
        state_changed = true;
        reload_from_doc(doc);
    }
    sync_input_focus();
    return true;
}

}  // namespace app
