/*
 * Checks the boxes LayoutTree computes for percentage, pixel and default styles, and how it
 * answers faulty input. Nodes are created first, linked to parents, then placed by one compute
 * call from a root and a size.
 */
#include <gtest/gtest.h>

#include <limits>

#include "pelk_ui/layout.hpp"

namespace {

using namespace pelk_ui;
using namespace pelk_ui::layout;

TEST(runtime_Layout, NodesFillTheirParentOrSitAtTheirInsets) {
    LayoutTree tree;
    Style player;
    player.absolute = true;
    // Percentages resolve against the parent: 50.5% of 1280 is 646.4 and 30% of 800 is 240, while
    // 25% by 23% gives 320 by 184.
    player.left = Length::percent(50.5);
    player.top = Length::percent(30);
    player.width = Length::percent(25);
    player.height = Length::percent(23);
    NodeId leaf = tree.new_leaf(player);
    Style pixels;
    pixels.absolute = true;
    pixels.left = Length::px(12);
    pixels.top = Length::px(40);
    pixels.width = Length::px(360);
    pixels.height = Length::px(220);
    NodeId fixed = tree.new_leaf(pixels);
    // A default style fills the parent from its origin, and the siblings listed before it do not
    // push it aside.
    NodeId filler = tree.new_leaf({});
    Style full;
    full.width = Length::percent(100);
    full.height = Length::percent(100);
    NodeId root = tree.new_node(full, {leaf, fixed, filler});
    ASSERT_TRUE(tree.compute(root, {1280, 800}).ok());

    EXPECT_EQ(tree.layout(root), (Box{{0, 0}, {1280, 800}}));
    EXPECT_EQ(tree.layout(leaf), (Box{{646.4, 240}, {320, 184}}));
    EXPECT_EQ(tree.layout(fixed), (Box{{12, 40}, {360, 220}}));
    EXPECT_EQ(tree.layout(filler), (Box{{0, 0}, {1280, 800}}));

    // A node the compute did not reach has no layout; an unknown node neither.
    NodeId loose = tree.new_leaf({});
    EXPECT_EQ(tree.layout(loose), std::nullopt);
    EXPECT_EQ(tree.layout(NodeId{999}), std::nullopt);
}

TEST(runtime_Layout, MalformedTreesAreErrorsNotCrashes) {
    LayoutTree tree;
    NodeId a = tree.new_leaf({});
    NodeId b = tree.new_leaf({});
    ASSERT_TRUE(tree.add_child(a, b).ok());
    // a already holds b, so this link would close a loop.
    EXPECT_FALSE(tree.add_child(b, a).ok());           // cycle
    EXPECT_FALSE(tree.add_child(a, b).ok());           // second parent
    EXPECT_FALSE(tree.add_child(a, NodeId{42}).ok());  // unknown
    EXPECT_FALSE(tree.compute(NodeId{42}, {10, 10}).ok());

    Style bad;
    bad.width = Length::px(std::numeric_limits<double>::quiet_NaN());
    // Creating the leaf accepts the NaN width; compute is what reports it.
    NodeId nan = tree.new_leaf(bad);
    auto result = tree.compute(nan, {10, 10});
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.message().find("not a number"), std::string::npos);

    Style negative;
    negative.width = Length::px(-5);
    // A negative width, unlike NaN, is no error: compute succeeds and the width becomes 0.
    NodeId clamp = tree.new_leaf(negative);
    ASSERT_TRUE(tree.compute(clamp, {10, 10}).ok());
    EXPECT_EQ(tree.layout(clamp)->size.width, 0);
}

}  // namespace
