#include <gtest/gtest.h>

#include <cmath>

#include "engine/roto/roto_layers.h"

namespace {

using scene::Spline;

constexpr uint8_t kCorners[] = {1, 1, 1, 1, 1};
const MvPoint kSquare[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(RotoOutline, CornersMakeStraightPiecesAndTheBoundsCountAsInside) {
  const Spline square(kSquare, kCorners);
  ASSERT_EQ(square.Outline().size(), 5u) << "four corners and the closing copy";
  EXPECT_EQ(square.Outline().back(), square.Outline().front());
  EXPECT_TRUE(square.IsInside(0.5, 0.5));
  EXPECT_TRUE(square.IsInside(0.5, 0)) << "the top edge";
  EXPECT_FALSE(square.IsInside(0.5, 1)) << "the bottom edge";
  EXPECT_FALSE(square.IsInside(1.5, 0.5));

  // A repeated vertex is one control point.
  const MvPoint repeated[] = {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(Spline(repeated, kCorners).Outline().size(), 5u);

  // Both lobes of a figure eight are inside: their windings are +1 and -1.
  const MvPoint eight[] = {{0, 0}, {1, 1}, {1, 0}, {0, 1}};
  const Spline bowtie(eight, kCorners);
  EXPECT_TRUE(bowtie.IsInside(0.2, 0.5));
  EXPECT_TRUE(bowtie.IsInside(0.8, 0.5));
  EXPECT_FALSE(bowtie.IsInside(0.5, 0.1));
}

TEST(RotoOutline, WithoutCornersTheOutlineIsOneSmoothClosedCurve) {
  const MvPoint diamond[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  const uint8_t smooth[] = {0, 0, 0, 0};
  const Spline round(diamond, smooth);
  const auto outline = round.Outline();
  ASSERT_GT(outline.size(), 20u) << "sampled finer than the control polygon";
  EXPECT_EQ(outline.back(), outline.front());
  for (const MvPoint& p : outline) EXPECT_NEAR(std::hypot(p.x, p.y), 1, 0.12) << p.x << "," << p.y;
  // Chord midpoints lie within the tolerance of the curve: consecutive points are close together.
  for (size_t i = 1; i < outline.size(); ++i) EXPECT_LT(Distance(outline[i], outline[i - 1]), 0.3);
  EXPECT_TRUE(round.IsInside(0.6, 0.6)) << "bulges past the diamond's edge";
  EXPECT_FALSE(round.IsInside(0.9, 0.9));
}

TEST(RotoOutline, ParametersNameVerticesAndFractionsOfTheirChords) {
  const Spline square(kSquare, kCorners);
  const MvPoint half = square.PointAtVertexParameter(1.5);
  EXPECT_NEAR(half.x, 1, 1e-12);
  EXPECT_NEAR(half.y, 0.5, 1e-12);
  const MvPoint quarter = square.PointAtVertexParameter(square.ParameterAtPerimeter(0.25));
  EXPECT_NEAR(quarter.x, 1, 1e-12);
  EXPECT_NEAR(quarter.y, 0, 1e-12);
  EXPECT_EQ(square.PointAtVertexParameter(7), MvPoint()) << "no such vertex";
  EXPECT_EQ(square.VertexOfSegment(0), 0);
  EXPECT_EQ(square.VertexOfSegment(2), 2);
  // Past the end of its segment the way along carries on into the next.
  EXPECT_NEAR(square.ParameterOnSegment(0, 1.5), 1.5, 1e-12);
}

// A square of side 1 centred in an 11 by 11 image spans pixels 2.5 to 7.5: rows 3 to 7 cross it twice.
TEST(RotoOutline, RowCrossingsAreSortedPerRow) {
  const MvPoint centred[] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
  const auto rows = Spline(centred, kCorners).RowCrossings(11, 11, 1);
  ASSERT_EQ(rows.size(), 11u);
  for (int row = 0; row < 11; ++row) {
    if (row >= 3 && row <= 7)
      EXPECT_EQ(rows[row], (std::vector<double>{2.5, 7.5})) << row;
    else
      EXPECT_TRUE(rows[row].empty()) << row;
  }
}

}  // namespace
