/*
 * Turns the conversation into entries for assistive technology: each top-level message finds its
 * author by id among the people, and name and text are joined into a single label.
 */
#include "views/access_nodes.hpp"

#include <string_view>

#include "pelk_ui/a11y_codes.hpp"

namespace views {

std::vector<pelk_ui::a11y::AccessNode> message_access_node(std::span<const doc::Message> messages,
                                                           std::span<const doc::Person> people) {
    std::vector<pelk_ui::a11y::AccessNode> nodes;
    for (const doc::Message& message : messages) {
        if (message.parent) continue;
        // Only a view: the name stays in people, and the label below takes its own copy of the
        // characters.
        std::string_view author = "Unknown person";
        for (const doc::Person& person : people) {
            if (person.id == message.author) {
                author = person.name;
                break;
            }
        }
        std::string label;
        // The 2 is the length of ": ", so the three appends fit without a second allocation.
        label.reserve(author.size() + 2 + message.text.size());
        label.append(author).append(": ").append(message.text);
        pelk_ui::a11y::AccessNode node;
        node.role = pelk_ui::a11y::role::kListItem;
        nodes.push_back(
            std::move(node).with_id_pair(message.id, "message").with_label(std::move(label)));
    }
    return nodes;
}

}  // namespace views
