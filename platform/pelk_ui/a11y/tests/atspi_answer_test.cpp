/*
 * Puts D-Bus style calls to answer_call against a small hand-built tree and compares what comes
 * back: the printed reply or error name, and the effect the window would have to carry out.
 * small_tree builds the nodes, path_of finds the path to address, and ask packs the call with a
 * fixed Place and flattens the Answer into an Outcome. The first test covers questions, which give
 * a reply and no effect. The second covers operating calls, which give an effect and an empty
 * reply when accepted, or (false,) and no effect when refused.
 */
#include <gtest/gtest.h>

#include "atspi_answer.hpp"
#include "pelk_ui/a11y_codes.hpp"

namespace {

using namespace pelk_ui;
using namespace pelk_ui::atspi;
namespace role = pelk_ui::a11y::role;

// A frame with a channel row, the composer holding "héllo" and one message, and over them the
// runtime's own search field.
Tree small_tree(bool writable) {
    a11y::AccessNode root = a11y::AccessNode{}.with_label_str("Chat");
    a11y::AccessNode channel =
        a11y::AccessNode{}.with_id_string("chat.channel:c_general").with_label_str("# general");
    channel.role = role::kListItem;
    channel.bounds = Rect{0, 40, 200, 70};
    // The index identifies the node for focus: the composer gets 1 below, and the GrabFocus row
    // expects that number back. The message is given none, and its GrabFocus row expects a
    // refusal.
    channel.synthetic_index = 0;
    root.children.push_back(std::move(channel));
    a11y::AccessNode composer =
        a11y::AccessNode{}.with_id_string("chat.composer").with_label_str("Message composer");
    composer.role = role::kMultiLineText;
    composer.value = "héllo";
    composer.text_selection = a11y::TextSelection{1, 3};  // "é", bytes 1 to 3
    // Edges, not a size: the extents rows expect a width of 1000 - 300 = 700 and a height of 740 -
    // 700 = 40.
    composer.bounds = Rect{300, 700, 1000, 740};
    composer.synthetic_index = 1;
    root.children.push_back(std::move(composer));
    a11y::AccessNode message =
        a11y::AccessNode{}.with_id_pair("m_1", "message").with_label_str("Ana: hi");
    message.role = role::kListItem;
    root.children.push_back(std::move(message));
    a11y::AccessNode search =
        a11y::AccessNode{}.with_id_string("runtime.search.field").with_label_str("Search");
    search.role = role::kTextField;
    search.bounds = Rect{320, 100, 960, 144};
    // The search field goes in as a separate list instead of under root, yet path_of finds it
    // directly below the frame. It has to stay editable when writable is false, which one row of
    // the second test relies on.
    return build_tree(root, Size{1280, 800}, writable, {search});
}

// The path of the node with that name below the frame.
std::string path_of(const Tree& tree, std::string_view name) {
    for (const Object& object : tree.objects) {
        if (object.name == name && object.parent == kFrameIndex) return object.path;
    }
    // A well-formed path that stands for no node, so a misspelt name shows up as a row that misses
    // its expected result.
    return "/none";
}

struct Outcome {
    std::string reply;  // g_variant_print of the reply, or the error's name
    std::optional<Effect> effect;
};

// parameters is GVariant text for the whole argument tuple and must parse: a single argument needs
// the trailing comma, and an unsigned one its type, as in (uint32 0,), because a bare 0 reads as a
// signed int32.
Outcome ask(const Tree& tree, const std::string& path, const char* interface, const char* member,
            const char* parameters, bool writable = true) {
    Place place;
    place.writable = writable;
    place.bus_name = ":1.7";
    place.desktop_name = ":1.1";
    place.desktop_path = "/org/a11y/atspi/accessible/root";
    // Where the window sits on the screen. Screen extents add it, so the composer's corner 300,
    // 700 becomes 400, 750.
    place.origin = {100, 50};
    GVariant* params =
        g_variant_ref_sink(g_variant_parse(nullptr, parameters, nullptr, nullptr, nullptr));
    Answer answer = answer_call(tree, place, {path, interface, member, params});
    g_variant_unref(params);
    // Starts from the error name and is overwritten when there is a reply, so an accepted
    // operation that gives neither leaves an empty string.
    Outcome outcome{answer.error_name, answer.effect};
    if (answer.reply) {
        g_variant_ref_sink(answer.reply);
        // FALSE leaves out type annotations at the top level, so the object path from GetChildren
        // prints as a plain string. GLib still annotates what is inside a variant, hence the
        // objectpath keyword in the Parent row.
        gchar* text = g_variant_print(answer.reply, FALSE);
        outcome.reply = text;
        g_free(text);
        g_variant_unref(answer.reply);
    }
    return outcome;
}

TEST(atspi_Answer, CallsAreAnsweredFromTheTree) {
    Tree tree = small_tree(true);
    // path_of cannot supply this one, since it looks only at the frame's children.
    const std::string frame = std::string(kPathPrefix) + "frame";
    const std::string composer = path_of(tree, "Message composer");
    struct Row {
        const char* name;
        std::string path;
        const char* interface;
        const char* member;
        const char* parameters;
        std::string reply;
    };
    // "héllo" is six bytes but five characters, and the replies count characters. The selection
    // from byte 1 to 3 therefore reads as 1 to 2, the caret as 2, and GetText from 1 to 3 gives
    // "él".
    const Row rows[] = {
        {"the application's one child is the frame", std::string(kRootPath),
         "org.a11y.atspi.Accessible", "GetChildren", "()", "([(':1.7', '" + frame + "')],)"},
        {"the application's parent is the desktop", std::string(kRootPath),
         "org.freedesktop.DBus.Properties", "Get", "('org.a11y.atspi.Accessible', 'Parent')",
         "(<(':1.1', objectpath '/org/a11y/atspi/accessible/root')>,)"},
        {"a node's name", composer, "org.freedesktop.DBus.Properties", "Get",
         "('org.a11y.atspi.Accessible', 'Name')", "(<'Message composer'>,)"},
        {"a text input's interfaces", composer, "org.a11y.atspi.Accessible", "GetInterfaces", "()",
         "(['org.a11y.atspi.Accessible', 'org.a11y.atspi.Component', 'org.a11y.atspi.Action', "
         "'org.a11y.atspi.Text', 'org.a11y.atspi.EditableText'],)"},
        {"a message has no action", path_of(tree, "Ana: hi"), "org.a11y.atspi.Accessible",
         "GetInterfaces", "()", "(['org.a11y.atspi.Accessible', 'org.a11y.atspi.Component'],)"},
        {"screen extents add the window's position", composer, "org.a11y.atspi.Component",
         "GetExtents", "(uint32 0,)", "((400, 750, 700, 40),)"},
        {"window extents do not", composer, "org.a11y.atspi.Component", "GetExtents", "(uint32 1,)",
         "((300, 700, 700, 40),)"},
        {"the text counts characters", composer, "org.freedesktop.DBus.Properties", "Get",
         "('org.a11y.atspi.Text', 'CharacterCount')", "(<5>,)"},
        {"the caret is the selection's focus in characters", composer,
         "org.freedesktop.DBus.Properties", "Get", "('org.a11y.atspi.Text', 'CaretOffset')",
         "(<2>,)"},
        {"the selection in characters", composer, "org.a11y.atspi.Text", "GetSelection", "(0,)",
         "(1, 2)"},
        {"a slice of the text", composer, "org.a11y.atspi.Text", "GetText", "(1, 3)", "('él',)"},
        {"a gone object", "/org/a11y/atspi/accessible/n0", "org.a11y.atspi.Accessible", "GetRole",
         "()", "org.freedesktop.DBus.Error.UnknownObject"},
        {"text on a node without text", path_of(tree, "# general"), "org.a11y.atspi.Text",
         "GetText", "(0, -1)", "org.freedesktop.DBus.Error.NotSupported"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Outcome outcome = ask(tree, row.path, row.interface, row.member, row.parameters);
        EXPECT_EQ(outcome.reply, row.reply);
        EXPECT_FALSE(outcome.effect);
    }
}

TEST(atspi_Answer, OperatingCallsBecomeTheWidgetsSemanticActions) {
    Tree writable = small_tree(true);
    Tree read_only = small_tree(false);
    // Taken from the writable tree but used against the read-only one as well: both are built from
    // the same ids, so the paths have to agree for that row to reach the composer.
    const std::string composer = path_of(writable, "Message composer");
    // An edit becomes one kSetValue with the whole new text, not a description of the change.
    // InsertText at character 2 joins "hé", "ö" and "llo"; DeleteText from 1 to 3 drops "él" and
    // leaves "hlo".
    auto set_value = [](std::string text, std::string control = "chat.composer") {
        Effect effect;
        effect.control_id = std::move(control);
        effect.action = {a11y::action::kSetValue, std::move(text)};
        return effect;
    };
    Effect click;
    click.control_id = "chat.channel:c_general";
    click.action.code = a11y::action::kClick;
    // Focus names its target by synthetic_index, the composer's 1, where the click above uses
    // control_id.
    Effect focus;
    focus.kind = Effect::Kind::Focus;
    focus.synthetic_index = 1;

    struct Row {
        const char* name;
        // A reference, so the loop can tell by address which of the two trees a row uses.
        const Tree& tree;
        std::string path;
        const char* interface;
        const char* member;
        const char* parameters;
        std::optional<Effect> effect;
        std::string reply;  // without an effect
    };
    const Row rows[] = {
        {"a channel's action clicks it", writable, path_of(writable, "# general"),
         "org.a11y.atspi.Action", "DoAction", "(0,)", click, ""},
        {"grabbing focus moves the keyboard focus", writable, composer, "org.a11y.atspi.Component",
         "GrabFocus", "()", focus, ""},
        {"setting the text", writable, composer, "org.a11y.atspi.EditableText", "SetTextContents",
         "('new',)", set_value("new"), ""},
        {"inserting after a two-byte letter", writable, composer, "org.a11y.atspi.EditableText",
         "InsertText", "(2, 'ö', 1)", set_value("héöllo"), ""},
        {"deleting characters", writable, composer, "org.a11y.atspi.EditableText", "DeleteText",
         "(1, 3)", set_value("hlo"), ""},
        {"a read-only window takes no edits", read_only, composer, "org.a11y.atspi.EditableText",
         "SetTextContents", "('new',)", std::nullopt, "(false,)"},
        {"the runtime's own field takes edits in a read-only window too", read_only,
         path_of(read_only, "Search"), "org.a11y.atspi.EditableText", "SetTextContents",
         "('zebra',)", set_value("zebra", "runtime.search.field"), ""},
        {"a message cannot grab focus", writable, path_of(writable, "Ana: hi"),
         "org.a11y.atspi.Component", "GrabFocus", "()", std::nullopt, "(false,)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The writable flag in Place has to match the one the row's tree was built with, as both
        // describe the same window.
        Outcome outcome = ask(row.tree, row.path, row.interface, row.member, row.parameters,
                              &row.tree == &writable);
        EXPECT_EQ(outcome.effect, row.effect);
        EXPECT_EQ(outcome.reply, row.reply);
    }
}

}  // namespace
