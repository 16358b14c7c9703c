#pragma once
// The few texts of the chat that come from its embedded localisation catalogue; every other
// interface text is a fixed English literal in its painter.

#include <string>
#include <string_view>

#include "pelk_ui/i18n.hpp"

namespace views {

// The chat's catalogue: one en-US Fluent resource, probed by "chat-mention-agent-tag".
const pelk_ui::i18n::EmbeddedCatalog& chat_catalog();

// The text of the key in the current locale; the catalogue answers a missing key with the key.
std::string i18n_text(std::string_view key);

}  // namespace views
