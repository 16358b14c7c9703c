/*
 * Looks up interface texts by key in embedded Fluent-style resources, for one locale shared by the
 * whole process. A lookup tries the current locale, then the catalog's default, and t finally
 * falls back to the key itself. Each resource is parsed on first use and cached until the program
 * ends. One mutex guards both the locale and the cache; the helpers do not take it themselves, so
 * their callers must hold it.
 */
#include "pelk_ui/i18n.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

namespace pelk_ui::i18n {
namespace {

using Messages = std::unordered_map<std::string, std::string>;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The first character must be a letter, so a Fluent term such as "-brand" fails and parse skips
// its line.
bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(s[0])) return false;
    for (char c : s) {
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_') return false;
    }
    return true;
}

Messages parse(std::string_view ftl) {
    Messages messages;
    // Points at the value that indented lines extend. Elements of an unordered_map keep their
    // address when it rehashes, so later inserts do not invalidate it.
    std::string* current = nullptr;
    while (!ftl.empty()) {
        std::size_t end = ftl.find('\n');
        std::string_view line = ftl.substr(0, end);
        ftl = end == std::string_view::npos ? std::string_view{} : ftl.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;  // a blank line inside a value is skipped, as Fluent does
        if (line[0] == ' ' || line[0] == '\t') {
            std::string_view more = trim(line);
            if (current && !more.empty()) {
                // A value that starts on the line below its key gets no leading newline; "a = x"
                // followed by an indented "y" becomes "x", newline, "y".
                if (!current->empty()) *current += '\n';
                *current += more;
            }
            continue;
        }
        // A line without indentation ends the message before it, so indented lines after a comment
        // or an unusable line are dropped.
        current = nullptr;
        if (line[0] == '#') continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        if (!is_identifier(key)) continue;
        auto [it, inserted] =
            messages.emplace(std::string(key), std::string(trim(line.substr(eq + 1))));
        // Fluent keeps the last definition of a duplicated message.
        if (!inserted) it->second = std::string(trim(line.substr(eq + 1)));
        current = &it->second;
    }
    return messages;
}

std::mutex& mutex() {
    static std::mutex m;
    return m;
}

// Parsed resources by the address of their text: embedded resources live as long as the program.
const Messages& parsed(std::string_view ftl) {
    // Never freed, and map nodes do not move, so references handed out stay valid even while the
    // program shuts down.
    static auto* cache = new std::map<std::pair<const char*, std::size_t>, Messages>();
    auto key = std::make_pair(ftl.data(), ftl.size());
    auto it = cache->find(key);
    if (it == cache->end()) it = cache->emplace(key, parse(ftl)).first;
    return it->second;
}

std::string& current_locale() {
    static std::string locale = "en-US";
    return locale;
}

// Starts at 1, so a caller that remembers 0 sees a change on its first check.
std::atomic<std::uint64_t>& revision_counter() {
    static std::atomic<std::uint64_t> counter{1};
    return counter;
}

// The match is exact: "en" does not find a resource for "en-US".
const EmbeddedResource* resource_for(const EmbeddedCatalog& catalog, std::string_view locale) {
    for (const auto& r : catalog.resources) {
        if (r.locale == locale) return &r;
    }
    return nullptr;
}

// The pointer leads into the cache, which only grows; null means neither locale has the key.
const std::string* lookup(const EmbeddedCatalog& catalog, std::string_view key) {
    std::string locale = current_locale();
    for (std::string_view want : {std::string_view(locale), catalog.default_locale}) {
        const EmbeddedResource* r = resource_for(catalog, want);
        if (!r) continue;
        const Messages& messages = parsed(r->ftl);
        if (auto it = messages.find(std::string(key)); it != messages.end()) return &it->second;
    }
    return nullptr;
}

}  // namespace

std::string EmbeddedCatalog::t(std::string_view key) const {
    std::lock_guard lock(mutex());
    // The text is copied out while the lock is held.
    const std::string* text = lookup(*this, key);
    return text ? *text : std::string(key);
}

bool EmbeddedCatalog::has(std::string_view key) const {
    std::lock_guard lock(mutex());
    return lookup(*this, key) != nullptr;
}

std::string I18nManager::locale() {
    std::lock_guard lock(mutex());
    return current_locale();
}

void I18nManager::set_locale(std::string_view locale) {
    std::lock_guard lock(mutex());
    // Setting the same locale again leaves the revision alone, so nobody refreshes for nothing. An
    // unknown locale is accepted, and lookups then use the default.
    if (current_locale() == locale) return;
    current_locale() = std::string(locale);
    ++revision_counter();
}

std::uint64_t I18nManager::revision() {
    // Needs no lock, as the counter is atomic.
    return revision_counter().load();
}

}  // namespace pelk_ui::i18n
