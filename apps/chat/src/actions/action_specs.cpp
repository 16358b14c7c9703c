/*
 * Builds the action specs the chat offers on its resources. Fixed specs carry an already encoded
 * action or operation, while prompt specs pair wording with a handler that receives the ids it
 * needs up front. The operation kind set here matters later: mark_delete_actions_destructive walks
 * a finished resource tree and treats the specs still at None as document actions.
 */
#include "actions/action_specs.hpp"

#include <variant>

#include "actions/action_encoding.hpp"
#include "actions/resource_handlers.hpp"

namespace actions {
namespace {

using pelk_actions::resource::OperationKind;
using A = model::ChatAction;

// Decides by the action's type, not by a spec's id or label. A new deleting alternative has to be
// added here, or chat_action_spec will not mark it destructive.
bool is_delete(const model::ChatAction& action) {
    return std::holds_alternative<A::DeleteMessage>(action.value) ||
           std::holds_alternative<A::DeleteCategory>(action.value) ||
           std::holds_alternative<A::DeleteChannel>(action.value);
}

// The default of None lets mark_delete_actions_destructive turn the spec into a document action
// later; document_action is not set here. A caller whose prompt must stay out of that pass gives
// another kind, as attach_spec does.
ActionSpec prompt_spec(const PromptText& text, TextHandler handler,
                       OperationKind operation = OperationKind::None) {
    ActionSpec spec = ActionSpec::text(text.id, text.label, text.param_label, text.placeholder,
                                       std::move(handler));
    spec.operation = operation;
    return spec;
}

}  // namespace

ActionSpec chat_action_spec(std::string id, std::string label, const model::ChatAction& action) {
    ActionSpec spec =
        ActionSpec::fixed(std::move(id), std::move(label), encode_chat_action(action));
    spec.operation = OperationKind::None;
    spec.document_action = true;
    if (is_delete(action)) spec.destructive();
    return spec;
}

// View keeps the spec out of mark_delete_actions_destructive, so document_action stays false even
// after the tree has been walked.
ActionSpec chat_operation_spec(std::string id, std::string label,
                               const model::ChatOperation& operation) {
    ActionSpec spec =
        ActionSpec::fixed(std::move(id), std::move(label), encode_chat_operation(operation));
    spec.operation = OperationKind::View;
    spec.document_action = false;
    return spec;
}

PromptText post_prompt() {
    return {"post", "Post message", "Message", "type a message\u2026"};
}
PromptText attach_prompt() {
    return {"attach", "Attach file", "File path", "/var/workspace/report.pdf"};
}
// Shares the id "rename" with rename_category_prompt, so the id alone does not say what is
// renamed; the handler bound by the matching spec function does.
PromptText rename_channel_prompt() {
    return {"rename", "Rename channel", "Name", "channel name\u2026"};
}
PromptText edit_message_prompt() {
    return {"edit", "Edit message", "Message", "new text\u2026"};
}
PromptText react_prompt() {
    return {"react", "Add reaction", "Emoji", "\U0001F44D"};
}
PromptText rename_category_prompt() {
    return {"rename", "Rename category", "Name", "category name\u2026"};
}
PromptText new_channel_prompt() {
    return {"new-channel", "New channel", "Name", "channel name\u2026"};
}
PromptText new_category_prompt() {
    return {"new-category", "New category", "Name", "category name\u2026"};
}

// The wording comes in as a parameter, so a caller can change what is shown without touching the
// handler, which takes over the people, the channel and the acting user's id.
ActionSpec post_spec(std::vector<KnownPerson> people, std::string channel, std::string self,
                     const PromptText& text) {
    return prompt_spec(text, post_handler(std::move(people), std::move(channel), std::move(self)));
}

// Marked Effect, unlike the other prompts, so the later pass over the tree leaves it alone.
ActionSpec attach_spec(std::string channel, const PromptText& text) {
    return prompt_spec(text, attach_handler(std::move(channel)), OperationKind::Effect);
}

ActionSpec rename_channel_spec(std::string channel, const PromptText& text) {
    return prompt_spec(text, rename_channel_handler(std::move(channel)));
}

ActionSpec edit_message_spec(std::string channel, std::string message, const PromptText& text) {
    return prompt_spec(text, edit_handler(std::move(channel), std::move(message)));
}

ActionSpec react_spec(std::string channel, std::string message, std::string self,
                      const PromptText& text) {
    return prompt_spec(text,
                       react_handler(std::move(channel), std::move(message), std::move(self)));
}

ActionSpec rename_category_spec(std::string category, const PromptText& text) {
    return prompt_spec(text, rename_category_handler(std::move(category)));
}

ActionSpec new_channel_spec(std::string workspace, const PromptText& text) {
    return prompt_spec(text, new_channel_handler(std::move(workspace)));
}

ActionSpec new_category_spec(std::string workspace, const PromptText& text) {
    return prompt_spec(text, new_category_handler(std::move(workspace)));
}

// Works on the whole tree in place, parents before children. Here deletes are recognised by the id
// "delete", unlike in chat_action_spec, so a delete under another id is not marked by this pass.
// With post (None), attach (Effect) and delete (None), post becomes a document action, attach is
// unchanged, and delete becomes both a document action and destructive.
void mark_delete_actions_destructive(pelk_actions::resource::Resource& resource) {
    for (ActionSpec& spec : resource.actions) {
        if (spec.operation != OperationKind::None) continue;
        spec.document_action = true;
        if (spec.id == "delete") spec.destructive();
    }
    for (auto& child : resource.children) mark_delete_actions_destructive(child);
}

}  // namespace actions
