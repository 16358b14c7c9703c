#pragma once
// Typed resources with labelled actions, as an application publishes them to the runtime.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelk_actions/encoded_action.hpp"
#include "pelk_actions/error.hpp"
#include "pelk_actions/params.hpp"

namespace pelk_actions::resource {

// None: a plain document action. Effect: an operation with effects outside the document.
// View: navigation.
enum class OperationKind : std::uint8_t { None, Effect, View };

struct ActionParam {
    std::string name;   // "value"
    std::string label;  // shown next to the field
    bool operator==(const ActionParam&) const = default;
};

// Turns the one text parameter into an action; shared and callable from any thread.
using TextHandler = std::function<Result<EncodedAction>(std::string_view text)>;

struct TextPrompt {
    std::string label;
    std::string placeholder;
    std::shared_ptr<const TextHandler> handler;
};

using PayloadProducer = std::function<Result<EncodedAction>(const params::ActionArgs&)>;

struct ActionSpec {
    std::string id;
    std::string label;
    std::vector<ActionParam> params;
    std::optional<TextPrompt> text_prompt;
    PayloadProducer payload;
    OperationKind operation = OperationKind::None;
    bool document_action = false;
    bool is_destructive = false;

    // A spec whose payload is always a copy of `action`.
    static ActionSpec fixed(std::string id, std::string label, EncodedAction action);
    // A spec with one text parameter "value" whose payload the handler makes from the text (a
    // missing argument counts as empty text).
    static ActionSpec text(std::string id, std::string label, std::string param_label,
                           std::string placeholder, TextHandler handler);

    // Marks the spec destructive (asks for confirmation before it runs); idempotent.
    ActionSpec& destructive() {
        is_destructive = true;
        return *this;
    }
    Result<EncodedAction> produce(const params::ActionArgs& args) const;
};

struct Resource {
    std::string address;
    std::string kind;
    std::string label;
    std::vector<ActionSpec> actions;
    std::vector<Resource> children;

    Resource(std::string address, std::string kind, std::string label)
        : address(std::move(address)), kind(std::move(kind)), label(std::move(label)) {}
    Resource with_action(ActionSpec spec) && {
        actions.push_back(std::move(spec));
        return std::move(*this);
    }
    Resource with_child(Resource child) && {
        children.push_back(std::move(child));
        return std::move(*this);
    }
    const ActionSpec* find_action(std::string_view id) const;
};

// The operation as it may leave the handler: its kind must be the kind the handler was made
// for, else Refused (an operation never passes as another kind).
Result<EncodedAction> enforce_operation_type(EncodedAction operation, std::string_view kind);

}  // namespace pelk_actions::resource
