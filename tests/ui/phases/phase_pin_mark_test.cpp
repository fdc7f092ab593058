#include "ui/phases/phase_pin_mark.h"

#include <gtest/gtest.h>

#include "widgets/paint/painter.h"

namespace {

// Glyph coordinates from the centre, y upward, at the view's sizes: 5 x 9 across the flow, 9 x 5 down it.
TEST(PhaPinMarkTest, TheTrianglePointsAlongTheFlow) {
  struct Case {
    int kind;
    double x, y;
    int hit;
  };
  const Case cases[] = {
      {0, -2.4, 4.4, 0}, {0, -2.4, -4.4, 0},  // the base runs down the left edge
      {0, 2.4, 0, 0},    {0, 2.4, 1, -1},     // the apex at the middle of the right edge
      {0, 0, 2.6, -1},   {0, 0, 2.4, 0},     {1, 4.4, 2.4, 0}, {1, -4.4, 2.4, 0},  // the base along the top edge
      {1, 0, -2.4, 0},   {1, 1, -2.4, -1},  // the apex at the middle of the bottom edge
      {1, -2.6, 0, -1},  {3, -2.4, 0, 0},   // the colour bit changes nothing of the shape
  };
  for (const Case& c : cases) {
    PhaPinMark mark(c.kind);
    mark.width = c.kind & PhaPinMark::kVertical ? 9 : 5;
    mark.height = c.kind & PhaPinMark::kVertical ? 5 : 9;
    mark.Build();
    EXPECT_EQ(mark.half, 2.5) << c.kind;
    EXPECT_EQ(mark.HitTest(c.x, c.y), c.hit) << c.kind << " " << c.x << " " << c.y;
  }
  EXPECT_EQ(PhaPinMark(PhaPinMark::kVertical).GetColor(), std::vector<UiColor>{UiColor::PhasePin});
  EXPECT_EQ(PhaPinMark(PhaPinMark::kUnreachable).GetColor(), std::vector<UiColor>{UiColor::PhaseUnreachablePin});
  EXPECT_EQ(&PhaPinMark::OfKind(3), &PhaPinMark::OfKind(3));
  EXPECT_EQ(PhaPinMark::OfKind(2).kind, 2);
}

}  // namespace
