#pragma once
// Localised texts from Fluent (FTL) resources compiled into the program.
//
// The supported FTL subset: "key = value" messages, indented continuation lines (joined with a
// line break), and comment lines ("#", "##", "###"). Attributes, terms and selectors are not
// interpreted; placeables are returned as written.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pelk_ui::i18n {

struct EmbeddedResource {
    std::string_view locale;  // BCP 47, e.g. "en-US"
    std::string_view ftl;
};

struct EmbeddedCatalog {
    std::string_view default_locale;
    std::span<const EmbeddedResource> resources;
    std::string_view probe_key;  // a key every resource of the catalogue defines

    // The message for key in the current locale (I18nManager), else in the default locale, else
    // the key itself, so that a missing text shows up as its key instead of as nothing.
    std::string t(std::string_view key) const;
    // Whether the locale's resource (or the default one) defines the key.
    bool has(std::string_view key) const;
};

// The process-wide locale choice. revision() changes whenever the locale does, so that
// measurements of localised labels can be keyed on it.
class I18nManager {
  public:
    static std::string locale();
    static void set_locale(std::string_view locale);
    static std::uint64_t revision();
};

}  // namespace pelk_ui::i18n
