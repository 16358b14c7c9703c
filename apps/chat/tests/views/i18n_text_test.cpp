// The chat's localisation catalogue.

#include <gtest/gtest.h>

#include <vector>

#include "pelk_ui/i18n.hpp"
#include "views/i18n_text.hpp"

namespace {

// Pins the texts the chat shows and the shape of the catalogue they come from. Lookups go from a
// key through i18n_text to its English text, and an unknown key comes back unchanged, so has() is
// asked separately whether the catalogue defines the key.
TEST(views_I18nText, EveryKeyOfTheCatalogue) {
    struct Row {
        const char* key;
        const char* text;
    };
    const std::vector<Row> rows = {
        {"chat-mention-agent-tag", "agent"},
        {"chat-identity-available", "Available"},
        {"chat-identity-in-voice", "In voice"},
        {"chat-sidebar-add-category", "\uFF0B Category"},
        {"chat-call-mute", "Mute"},
        {"chat-call-unmute", "Unmute"},
        {"chat-call-deafen", "Deafen"},
        {"chat-call-undeafen", "Undeafen"},
        {"chat-call-audio-only", "Audio only"},
        {"chat-call-share-screen", "Share screen"},
        {"chat-call-stop-sharing", "Stop sharing"},
        {"chat-call-collapse", "Collapse"},
        {"chat-call-leave", "Leave"},
    };
    const auto& catalog = views::chat_catalog();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(views::i18n_text(row.key), row.text);
        EXPECT_TRUE(catalog.has(row.key));
    }
}

TEST(views_I18nText, CatalogueRecord) {
    const auto& catalog = views::chat_catalog();
    EXPECT_EQ(catalog.default_locale, "en-US");
    ASSERT_EQ(catalog.resources.size(), 1u);
    EXPECT_EQ(catalog.resources[0].locale, "en-US");
    // An exact size in bytes: adding, removing or rewording an entry will usually change it, and
    // this number must then follow.
    EXPECT_EQ(catalog.resources[0].ftl.size(), 801u);
    EXPECT_EQ(catalog.resources[0].ftl.substr(0, 1), "#");
    EXPECT_EQ(catalog.probe_key, "chat-mention-agent-tag");
    // The probe key must itself be defined in the catalogue.
    EXPECT_TRUE(catalog.has(catalog.probe_key));
    // Comment lines define nothing; a missing key shows as itself.
    EXPECT_EQ(views::i18n_text("no-such-key"), "no-such-key");
}

}  // namespace
