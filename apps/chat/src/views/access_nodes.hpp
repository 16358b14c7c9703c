#pragma once
// Accessibility nodes of the conversation's messages.

#include <span>
#include <vector>

#include "doc/records.hpp"
#include "pelk_ui/a11y.hpp"

namespace views {

// One list-item node per top-level message, in list order, labelled "{author}: {text}" and
// keyed by (message id, "message"); replies get none. An author missing from the people is
// "Unknown person".
std::vector<pelk_ui::a11y::AccessNode> message_access_node(std::span<const doc::Message> messages,
                                                           std::span<const doc::Person> people);

}  // namespace views
