/*
 * Builds accessibility trees from a chat-like window and checks their shape, paths, roles and
 * states, then checks the events that tree_events derives from two builds. window_tree returns a
 * fresh copy of the same window on each call, so a test can change one copy and compare it with an
 * untouched one. Objects are looked up by name through named, and the links between them are
 * indices into the tree's objects. Paths have to depend on node ids rather than positions, because
 * the event tests compare nodes across two separate builds.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>

#include "atspi_events.hpp"
#include "atspi_tree.hpp"
#include "pelk_ui/a11y_codes.hpp"

namespace {

using namespace pelk_ui;
using namespace pelk_ui::atspi;
namespace role = pelk_ui::a11y::role;

constexpr Size kWindow{800, 600};

// Gives each control the same rectangle, which lies well inside kWindow, so a test that wants a
// node off screen has to replace the bounds.
a11y::AccessNode control(std::string id, std::uint32_t code, std::string label) {
    a11y::AccessNode node =
        a11y::AccessNode{}.with_id_string(std::move(id)).with_label(std::move(label));
    node.role = code;
    node.bounds = Rect{10, 10, 110, 40};
    return node;
}

// A window like a chat's: a channel, a button, the composer and a list of two messages.
a11y::AccessNode window_tree() {
    a11y::AccessNode root =
        a11y::AccessNode{}.with_label_str("Chat").with_description_str("Channels");
    root.role = role::kApplication;
    a11y::AccessNode channel = control("chat.channel:c_general", role::kListItem, "# general");
    channel.selected = true;
    root.children.push_back(std::move(channel));
    a11y::AccessNode mute = control("chat.mute", role::kToggleButton, "Mute");
    // Set but false, which differs from not being set: the states test expects this node to be
    // checkable and not checked.
    mute.toggled = false;
    root.children.push_back(std::move(mute));
    a11y::AccessNode composer = control("chat.composer", role::kMultiLineText, "Message #general");
    composer.value = "héllo";
    // An empty selection, so just a caret: byte 3 lies after the two-byte "é", which is character
    // 2.
    composer.text_selection = a11y::TextSelection{3, 3};
    root.children.push_back(std::move(composer));
    // The list and its messages are given no bounds, and the states test still expects them to
    // count as showing.
    a11y::AccessNode list =
        a11y::AccessNode{}.with_label_str("Messages").with_id_key("message-list");
    list.role = role::kList;
    for (const char* id : {"m_1", "m_2"}) {
        a11y::AccessNode message =
            a11y::AccessNode{}.with_id_pair(id, "message").with_label(std::string("Ana: ") + id);
        message.role = role::kListItem;
        list.children.push_back(std::move(message));
    }
    root.children.push_back(std::move(list));
    return root;
}

// Returns the first object with that name, as a reference into the tree, so the tree must outlive
// it. An unknown name records a failure and falls back to the application object, which keeps the
// reference valid while the test goes on.
const Object& named(const Tree& tree, std::string_view name) {
    for (const Object& object : tree.objects) {
        if (object.name == name) return object;
    }
    ADD_FAILURE() << "no object named " << name;
    return tree.objects.front();
}

bool has(const Object& object, std::uint32_t number) {
    return (object.states & bit(number)) != 0;
}

// The root node is split in two: its label names the application at index 0, its description goes
// to the frame, and the window's nodes hang below the frame.
TEST(atspi_Tree, TheApplicationHoldsOneFrameWithTheWindowNodesInOrder) {
    Tree tree = build_tree(window_tree(), kWindow, true);
    const Object& app = tree.objects[0];
    EXPECT_EQ(app.path, kRootPath);
    EXPECT_EQ(app.role, atspi_role::kApplication);
    EXPECT_EQ(app.name, "Chat");
    // Fatal on purpose, because the next lines use kFrameIndex to reach into the objects.
    ASSERT_EQ(app.children, std::vector<int>{kFrameIndex});
    const Object& frame = tree.objects[kFrameIndex];
    EXPECT_EQ(frame.role, atspi_role::kFrame);
    EXPECT_EQ(frame.description, "Channels");
    std::vector<std::string> names;
    for (int child : frame.children) names.push_back(tree.objects[child].name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"# general", "Mute", "Message #general", "Messages"}));
    const Object& list = named(tree, "Messages");
    ASSERT_EQ(list.children.size(), 2u);
    EXPECT_EQ(tree.objects[list.children[1]].index_in_parent, 1);
    // by_path gives the index of a path, so this checks that the parent link and the path lookup
    // agree.
    EXPECT_EQ(tree.objects[list.children[1]].parent, tree.by_path.at(list.path));
}

TEST(atspi_Tree, PathsFollowNodeIdsSoTheySurviveARebuild) {
    a11y::AccessNode first = window_tree();
    a11y::AccessNode second = window_tree();
    // A message arrives before the others: positions move, paths stay.
    a11y::AccessNode message =
        a11y::AccessNode{}.with_id_pair("m_0", "message").with_label_str("Ana: m_0");
    auto& list = second.children.back().children;
    // Moves m_1 from position 0 to 1. A path made from the position would now belong to m_0.
    list.insert(list.begin(), std::move(message));
    Tree before = build_tree(first, kWindow, true);
    Tree after = build_tree(second, kWindow, true);
    EXPECT_EQ(named(before, "Ana: m_1").path, named(after, "Ana: m_1").path);
    EXPECT_NE(named(after, "Ana: m_0").path, named(after, "Ana: m_1").path);
    // Ids such as "chat.channel:c_general" contain a dot and a colon, which D-Bus does not allow
    // within a path element, so ids cannot go into paths unchanged.
    for (const Object& object : after.objects) {
        SCOPED_TRACE(object.path);
        EXPECT_TRUE(g_variant_is_object_path(object.path.c_str()));
    }
}

TEST(atspi_Tree, TwoNodesWithOneIdGetTwoPaths) {
    a11y::AccessNode root = window_tree();
    // Shares "chat.mute" with the toggle from window_tree, so the id alone cannot tell the two
    // apart.
    root.children.push_back(control("chat.mute", role::kButton, "Mute again"));
    Tree tree = build_tree(root, kWindow, true);
    EXPECT_NE(named(tree, "Mute").path, named(tree, "Mute again").path);
    // Compares addresses: the lookup must end at the second node itself, not at its twin.
    EXPECT_EQ(tree.find(named(tree, "Mute again").path), &named(tree, "Mute again"));
}

TEST(atspi_Tree, RolesAndStatesFollowTheToolkitNodes) {
    a11y::AccessNode root = window_tree();
    a11y::AccessNode hidden = control("chat.hidden", role::kButton, "Off screen");
    // Starts at 900 in a window 800 wide, so the node lies wholly to the right of it and must lose
    // kShowing while staying enabled.
    hidden.bounds = Rect{900, 10, 950, 40};
    root.children.push_back(std::move(hidden));
    a11y::AccessNode focused = control("chat.focused", role::kButton, "Focused");
    focused.focused = true;
    root.children.push_back(std::move(focused));
    Tree writable = build_tree(root, kWindow, true);
    // Both trees come from the same nodes, so a difference between the two composer rows can only
    // come from the writable flag.
    Tree read_only = build_tree(root, kWindow, false);

    struct Row {
        const char* name;
        const Tree& tree;
        std::uint32_t role;
        // State numbers that must be set; those in off must be clear. A state in neither list is
        // not checked.
        std::vector<std::uint32_t> on;
        std::vector<std::uint32_t> off;
    };
    const Row rows[] = {
        {"# general",
         writable,
         atspi_role::kListItem,
         {state::kSelectable, state::kSelected, state::kFocusable, state::kShowing},
         {state::kFocused}},
        {"Mute",
         writable,
         atspi_role::kToggleButton,
         {state::kCheckable},
         {state::kChecked, state::kSelectable}},
        {"Message #general",
         writable,
         atspi_role::kEntry,
         {state::kEditable, state::kMultiLine, state::kFocusable},
         {state::kReadOnly, state::kSingleLine}},
        {"Message #general", read_only, atspi_role::kEntry, {state::kReadOnly}, {state::kEditable}},
        {"Messages", writable, atspi_role::kList, {state::kShowing}, {state::kFocusable}},
        {"Ana: m_1",
         writable,
         atspi_role::kListItem,
         {state::kShowing, state::kVisible},
         {state::kSelectable}},
        {"Off screen", writable, atspi_role::kPushButton, {state::kEnabled}, {state::kShowing}},
        {"Focused", writable, atspi_role::kPushButton, {state::kFocused, state::kFocusable}, {}},
    };
    for (const Row& row : rows) {
        // The composer appears in two rows under one name, so the trace adds which tree was meant.
        SCOPED_TRACE(std::string(row.name) + (&row.tree == &read_only ? " (read only)" : ""));
        const Object& object = named(row.tree, row.name);
        EXPECT_EQ(object.role, row.role);
        for (std::uint32_t number : row.on) EXPECT_TRUE(has(object, number)) << number;
        for (std::uint32_t number : row.off) EXPECT_FALSE(has(object, number)) << number;
    }
    // The text keeps its UTF-8 form. A string id comes back as control_id, while a message, which
    // has a pair as its id, has an empty one.
    EXPECT_EQ(named(writable, "Message #general").text, "héllo");
    EXPECT_EQ(named(writable, "Message #general").control_id, "chat.composer");
    EXPECT_TRUE(named(writable, "Ana: m_1").control_id.empty());
}

TEST(atspi_Events, ChangesBetweenTwoBuildsAreAnnounced) {
    Tree before = build_tree(window_tree(), kWindow, true);

    struct Row {
        const char* name;
        void (*change)(a11y::AccessNode&);
        std::vector<std::string> expected;  // member:detail:detail1 per event
    };
    // Typing an "é" turns "héllo" into "hééllo": the insertion is reported at character 2, and the
    // caret at byte 5 is character 3. For "hi" only the "h" is shared, so deletion and insertion
    // both start at 1. For children the number is the position, 2 for a message added after two
    // others; for states it is 1 for on and 0 for off.
    const Row rows[] = {
        {"nothing changes", [](a11y::AccessNode&) {}, {}},
        {"a message arrives",
         [](a11y::AccessNode& root) {
             a11y::AccessNode message =
                 a11y::AccessNode{}.with_id_pair("m_3", "message").with_label_str("Ana: m_3");
             root.children.back().children.push_back(std::move(message));
         },
         {"ChildrenChanged:add:2"}},
        {"a message goes",
         [](a11y::AccessNode& root) {
             root.children.back().children.erase(root.children.back().children.begin());
         },
         {"ChildrenChanged:remove:0"}},
        {"the focus moves to the composer",
         [](a11y::AccessNode& root) { root.children[2].focused = true; },
         {"StateChanged:focused:1", "Focus::0"}},
        {"a channel is renamed and unselected",
         [](a11y::AccessNode& root) {
             root.children[0].label = "# lobby";
             root.children[0].selected = false;
         },
         {"PropertyChange:accessible-name:0", "StateChanged:selected:0"}},
        {"a letter is typed after the accent",
         [](a11y::AccessNode& root) {
             root.children[2].value = "hééllo";
             root.children[2].text_selection = a11y::TextSelection{5, 5};
         },
         {"TextChanged:insert:2", "TextCaretMoved::3"}},
        {"the text is replaced",
         [](a11y::AccessNode& root) { root.children[2].value = "hi"; },
         {"TextChanged:delete:1", "TextChanged:insert:1"}},
        {"a toggle turns on",
         [](a11y::AccessNode& root) { root.children[1].toggled = true; },
         {"StateChanged:checked:1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh window for each row, so changes do not add up; before stays the shared starting
        // point.
        a11y::AccessNode changed = window_tree();
        row.change(changed);
        std::vector<std::string> seen;
        for (const Event& event : tree_events(before, build_tree(changed, kWindow, true)))
            seen.push_back(event.member + ":" + event.detail + ":" + std::to_string(event.detail1));
        // Compares whole lists, so extra events and a different order fail as well.
        EXPECT_EQ(seen, row.expected);
    }
}

TEST(atspi_Events, ANewMessageNamesTheListAndTheChild) {
    Tree before = build_tree(window_tree(), kWindow, true);
    a11y::AccessNode changed = window_tree();
    changed.children.back().children.push_back(
        a11y::AccessNode{}.with_id_pair("m_3", "message").with_label_str("Ana: m_3"));
    Tree after = build_tree(changed, kWindow, true);
    auto events = tree_events(before, after);
    // Must stop the test here if the count is wrong, since events[0] is read next.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].path, named(after, "Messages").path);
    // The event is sent from the list's path, and its value carries the path of the new child.
    EXPECT_EQ(events[0].value, named(after, "Ana: m_3").path);
    EXPECT_EQ(events[0].interface, kObjectEvents);
}

}  // namespace
