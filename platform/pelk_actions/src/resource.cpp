/*
 * Builds action specs that yield an encoded action on request, and finds them by id within a
 * resource. A fixed spec returns the same action whatever the arguments, while a text spec passes
 * its one argument through a handler. Callers get either through produce.
 */
#include "pelk_actions/resource.hpp"

namespace pelk_actions::resource {

ActionSpec ActionSpec::fixed(std::string id, std::string label, EncodedAction action) {
    ActionSpec spec;
    spec.id = std::move(id);
    spec.label = std::move(label);
    spec.payload = [action = std::move(action)](
                       const params::ActionArgs&) -> Result<EncodedAction> { return action; };
    return spec;
}

ActionSpec ActionSpec::text(std::string id, std::string label, std::string param_label,
                            std::string placeholder, TextHandler handler) {
    ActionSpec spec;
    spec.id = std::move(id);
    spec.label = std::move(label);
    // The label is copied here because the prompt below takes the original by move.
    spec.params.push_back({"value", param_label});
    // The prompt and the payload function share this one handler, so both run the same code.
    auto shared = std::make_shared<const TextHandler>(std::move(handler));
    spec.text_prompt = TextPrompt{std::move(param_label), std::move(placeholder), shared};
    spec.payload = [shared](const params::ActionArgs& args) -> Result<EncodedAction> {
        return (*shared)(args.text("value").value_or(std::string_view()));
    };
    return spec;
}

Result<EncodedAction> ActionSpec::produce(const params::ActionArgs& args) const {
    if (!payload) return ActionError::refused("action " + id + " has no payload");
    return payload(args);
}

const ActionSpec* Resource::find_action(std::string_view wanted) const {
    for (const auto& spec : actions) {
        // The first match wins and children are not searched. The pointer leads into actions, so
        // it must not outlive that element.
        if (spec.id == wanted) return &spec;
    }
    return nullptr;
}

Result<EncodedAction> enforce_operation_type(EncodedAction operation, std::string_view kind) {
    if (operation.kind != kind) {
        return ActionError::refused("operation of kind " + operation.kind + " where " +
                                    std::string(kind) + " was expected");
    }
    return operation;
}

}  // namespace pelk_actions::resource
