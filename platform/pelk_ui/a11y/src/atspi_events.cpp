/*
 * Compares two builds of the accessibility tree and lists the events that lead from the older to
 * the newer. tree_events walks the newer tree and looks up each object in the older one by path,
 * so the path alone decides whether two objects are the same. Helpers append to one vector, which
 * keeps an object's child, name, description, text and state changes in that order. A gain of
 * keyboard focus is repeated as a separate event at the very end.
 */
#include "atspi_events.hpp"

#include "atspi_text.hpp"

#include <array>
#include <unordered_set>
#include <utility>

namespace pelk_ui::atspi {
namespace {

// The states whose changes are announced, with AT-SPI's names for them.
constexpr std::array<std::pair<std::uint32_t, const char*>, 5> kAnnounced{{
    {state::kFocused, "focused"},
    {state::kSelected, "selected"},
    {state::kChecked, "checked"},
    {state::kEditable, "editable"},
    {state::kShowing, "showing"},
}};

Event object_event(const std::string& path, const char* member, std::string detail) {
    Event event;
    event.path = path;
    event.interface = std::string(kObjectEvents);
    event.member = member;
    event.detail = std::move(detail);
    return event;
}

// Children are matched by path, so a mere reorder gives no event. With a, b, c before and a, c, d
// after, b is removed at 1 and d added at 2, while c, now at 1 instead of 2, is passed over.
void child_changes(const Tree& before, const Object& old_parent, const Tree& after,
                   const Object& parent, std::vector<Event>& out) {
    std::unordered_set<std::string> old_paths, new_paths;
    for (int child : old_parent.children) old_paths.insert(before.objects[child].path);
    for (int child : parent.children) new_paths.insert(after.objects[child].path);
    for (int child : old_parent.children) {
        const Object& gone = before.objects[child];
        if (new_paths.contains(gone.path)) continue;
        Event event = object_event(parent.path, "ChildrenChanged", "remove");
        // The index is the one in the older list, not adjusted for removals already reported.
        event.detail1 = gone.index_in_parent;
        event.data = Event::Data::Child;
        event.value = gone.path;
        out.push_back(std::move(event));
    }
    for (int child : parent.children) {
        const Object& added = after.objects[child];
        if (old_paths.contains(added.path)) continue;
        Event event = object_event(parent.path, "ChildrenChanged", "add");
        event.detail1 = added.index_in_parent;
        event.data = Event::Data::Child;
        event.value = added.path;
        out.push_back(std::move(event));
    }
}

// A changed text as one deleted and one inserted run between the common start and end, so
// that a reader speaks what was typed or removed rather than the whole text.
void text_changes(const Object& old, const Object& now, std::vector<Event>& out) {
    if (old.text != now.text) {
        const std::string& a = old.text;
        const std::string& b = now.text;
        // Bytes are compared, so the match can stop inside a character: "café" and "cafè" agree in
        // four bytes, the last being half of é, and stepping back to 3 keeps the character whole.
        // At the old text's end, a[prefix] reads the terminating zero, which stops the step back.
        std::size_t prefix = 0;
        while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
        while (prefix > 0 && (static_cast<unsigned char>(a[prefix]) & 0xc0) == 0x80) --prefix;
        // The suffix must not overlap the prefix, or repeated letters would count twice: "aa" to
        // "aaa" has prefix 2 and suffix 0, so one "a" is inserted at 2.
        std::size_t suffix = 0;
        while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
               a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
            ++suffix;
        while (suffix > 0 && (static_cast<unsigned char>(a[a.size() - suffix]) & 0xc0) == 0x80)
            --suffix;
        std::int32_t start = std::int32_t(char_count(std::string_view(a).substr(0, prefix)));
        std::string removed = a.substr(prefix, a.size() - prefix - suffix);
        std::string inserted = b.substr(prefix, b.size() - prefix - suffix);
        // The deletion goes first and both runs share one start, because the insertion applies to
        // the text with the old run gone.
        for (auto [detail, run] : {std::pair{"delete", &removed}, std::pair{"insert", &inserted}}) {
            if (run->empty()) continue;
            Event event = object_event(now.path, "TextChanged", detail);
            event.detail1 = start;
            event.detail2 = std::int32_t(char_count(*run));
            event.data = Event::Data::Text;
            event.value = *run;
            out.push_back(std::move(event));
        }
    }
    // Checked even when the text is unchanged, as arrow keys move the caret alone.
    std::size_t old_caret = char_of_byte(old.text, old.selection.focus);
    std::size_t caret = char_of_byte(now.text, now.selection.focus);
    if (old_caret != caret) {
        Event event = object_event(now.path, "TextCaretMoved", "");
        event.detail1 = std::int32_t(caret);
        out.push_back(std::move(event));
    }
}

}  // namespace

std::vector<Event> tree_events(const Tree& before, const Tree& after) {
    std::vector<Event> out;
    const Object* focus = nullptr;
    for (const Object& object : after.objects) {
        const Object* old = before.find(object.path);
        bool focused = (object.states & bit(state::kFocused)) != 0;
        // With nothing to compare against, a new object announces only the focus it already holds.
        if (!old) {
            if (focused) {
                Event event = object_event(object.path, "StateChanged", "focused");
                event.detail1 = 1;
                out.push_back(std::move(event));
                focus = &object;
            }
            continue;
        }
        child_changes(before, *old, after, object, out);
        if (old->name != object.name) {
            Event event = object_event(object.path, "PropertyChange", "accessible-name");
            event.data = Event::Data::Text;
            event.value = object.name;
            out.push_back(std::move(event));
        }
        if (old->description != object.description) {
            Event event = object_event(object.path, "PropertyChange", "accessible-description");
            event.data = Event::Data::Text;
            event.value = object.description;
            out.push_back(std::move(event));
        }
        if (object.text_input && old->text_input) text_changes(*old, object, out);
        for (auto [number, name] : kAnnounced) {
            bool was = (old->states & bit(number)) != 0;
            bool is = (object.states & bit(number)) != 0;
            if (was == is) continue;
            Event event = object_event(object.path, "StateChanged", name);
            event.detail1 = is ? 1 : 0;
            out.push_back(std::move(event));
        }
        // Focus that stayed put is not repeated; if several objects gain it, the last in tree
        // order wins.
        if (focused && !(old->states & bit(state::kFocused))) focus = &object;
    }
    if (focus) {
        Event event;
        event.path = focus->path;
        event.interface = std::string(kFocusEvents);
        event.member = "Focus";
        out.push_back(std::move(event));
    }
    return out;
}

}  // namespace pelk_ui::atspi
