// The line graphics that scripts put over the camera view, kept by owner and group name.
#include <gtest/gtest.h>

#include "scene/items/script_graphics.h"

namespace {

// A trailing '*' stands for every group of the owner that begins with the rest; AddGroupLine takes the first of them.
TEST(ScriptGraphics, ALineGoesToTheFirstMatchingGroupAndAStarMatchesTheOwnersOthers) {
  ScriptGraphics graphics;
  graphics.AddGroup("tool", "rim", PackedColor(1));
  graphics.AddGroup("tool", "ring", PackedColor(1));
  graphics.AddGroup("other", "ring", PackedColor(1));
  graphics.AddGroup("tool", "road1", PackedColor(1));
  graphics.AddGroup("tool", "road2", PackedColor(1));
  const auto points = [&](std::string_view owner, std::string_view name) {
    return graphics.Groups()[size_t(graphics.FindGroup(owner, name))].points.size();
  };
  // "road*" appends to road1, the first of road1 and road2 in name order; nothing else changes.
  EXPECT_TRUE(graphics.AddGroupLine("tool", "road*", {0, 0}, {1, 1}));
  EXPECT_EQ(points("tool", "road1"), 2u);
  EXPECT_EQ(points("tool", "road2"), 0u);
  // No group of the owner begins with "Road" (case counts), and "rin" is no whole name.
  EXPECT_FALSE(graphics.AddGroupLine("tool", "Road*", {0, 0}, {1, 1}));
  EXPECT_FALSE(graphics.AddGroupLine("tool", "rin", {0, 0}, {1, 1}));
  EXPECT_FALSE(graphics.AddGroupLine("nobody", "r*", {0, 0}, {1, 1}));
  EXPECT_TRUE(graphics.AddGroupLine("tool", "ring", {0, 0}, {1, 1}));
  EXPECT_EQ(points("tool", "rim"), 0u);
  EXPECT_EQ(points("tool", "ring"), 2u);
  EXPECT_EQ(points("other", "ring"), 0u);
  graphics.ClearGroup("tool", "road*");
  // The points are kept in single precision.
  EXPECT_TRUE(graphics.AddGroupLine("tool", "rim", {0.1, 0.2}, {1.0 / 3, 2}));
  const std::vector<MvPoint>& rim = graphics.Groups()[size_t(graphics.FindGroup("tool", "rim"))].points;
  EXPECT_EQ(rim[0].x, double(0.1f));
  EXPECT_EQ(rim[0].y, double(0.2f));
  EXPECT_EQ(rim[1].x, double(1.0f / 3));
  graphics.ClearGroup("tool", "rim");

  EXPECT_EQ(graphics.SetGroupColor("tool", "ri*", PackedColor(7)), 2);
  EXPECT_EQ(graphics.SetGroupColor("tool", "ri", PackedColor(7)), 0);
  EXPECT_EQ(graphics.Groups()[size_t(graphics.FindGroup("other", "ring"))].color, PackedColor(1));
  EXPECT_EQ(graphics.RemoveGroup("tool", "*"), 4);
  EXPECT_EQ(graphics.FindGroup("other", "*"), 0);
}

}  // namespace
