#pragma once
// The action specs the chat publishes on its resources: fixed ones that carry one encoded
// ChatAction or ChatOperation, and parameterised ones whose handler makes the action from one
// text the user typed.

#include <string>
#include <vector>

#include "actions/mentions.hpp"
#include "model/chat_action.hpp"
#include "model/chat_operation.hpp"
#include "pelk_actions/resource.hpp"

namespace actions {

using pelk_actions::resource::ActionSpec;

// A document action: operation kind none, document-action flag set, destructive for the
// three delete actions.
ActionSpec chat_action_spec(std::string id, std::string label, const model::ChatAction& action);
// Navigation: operation kind View, no document-action flag.
ActionSpec chat_operation_spec(std::string id, std::string label,
                               const model::ChatOperation& operation);

// What a parameterised spec shows: its id, label, and the label and placeholder of its field.
struct PromptText {
    std::string id;
    std::string label;
    std::string param_label;
    std::string placeholder;
    bool operator==(const PromptText&) const = default;
};

PromptText post_prompt();    // "post", "Post message", "Message", "type a message…"
PromptText attach_prompt();  // "attach", "Attach file", "File path", "/var/workspace/report.pdf"
PromptText rename_channel_prompt();   // "rename", "Rename channel", "Name", "channel name…"
PromptText edit_message_prompt();     // "edit", "Edit message", "Message", "new text…"
PromptText react_prompt();            // "react", "Add reaction", "Emoji", "👍"
PromptText rename_category_prompt();  // "rename", "Rename category", "Name", "category name…"
PromptText new_channel_prompt();      // "new-channel", "New channel", "Name", "channel name…"
PromptText new_category_prompt();     // "new-category", "New category", "Name", "category name…"

// Parameterised specs over the handlers of resource_handlers.hpp. All have operation kind none
// except attach (Effect); the document-action flag is set later, by
// mark_delete_actions_destructive on the finished resource.
ActionSpec post_spec(std::vector<KnownPerson> people, std::string channel, std::string self,
                     const PromptText& text = post_prompt());
ActionSpec attach_spec(std::string channel, const PromptText& text = attach_prompt());
ActionSpec rename_channel_spec(std::string channel,
                               const PromptText& text = rename_channel_prompt());
ActionSpec edit_message_spec(std::string channel, std::string message,
                             const PromptText& text = edit_message_prompt());
ActionSpec react_spec(std::string channel, std::string message, std::string self,
                      const PromptText& text = react_prompt());
ActionSpec rename_category_spec(std::string category,
                                const PromptText& text = rename_category_prompt());
ActionSpec new_channel_spec(std::string workspace, const PromptText& text = new_channel_prompt());
ActionSpec new_category_spec(std::string workspace, const PromptText& text = new_category_prompt());

// Over the resource and all its descendants: every spec of operation kind none gets the
// document-action flag, and those with the id "delete" are marked destructive. Idempotent.
void mark_delete_actions_destructive(pelk_actions::resource::Resource& resource);

}  // namespace actions
