#include "engine/mesh/pinata.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// A card in front of the camera with its pins where they are seen, so that each fit starts at its answer.
Pinata PinnedCard(int pins, int flags) {
  Pinata pinata;
  pinata.fitFlags = flags;
  pinata.shotAspect = 1.5;
  pinata.fitFov = 0.9;
  pinata.startXfm.t = {0.3, -0.2, -5};
  const double focal = 1 / std::tan(0.45);
  for (int i = 0; i < pins; ++i) {
    const Vector p{0.4 * (i % 3) - 0.4, 0.3 * (i / 3) - 0.2, 0.1 * i};
    const Vector q = TransformPoint(p, pinata.startXfm);
    pinata.pinMeshPoints.push_back(p);
    pinata.pinImagePoints.push_back({focal * q.x / -q.z, -focal * 1.5 * q.y / -q.z});
  }
  return pinata;
}

std::string VariableNames(const Pinata& p) {
  const std::map<const double*, std::string> names{
      {&p.dirX, "dirX"},        {&p.dirY, "dirY"},         {&p.adjRoll, "adjRoll"}, {&p.distanceFactor, "dist"},
      {&p.uniformScale, "uni"}, {&p.adjPitch, "adjPitch"}, {&p.adjYaw, "adjYaw"},   {&p.axisScaleX, "axisX"},
      {&p.axisScaleY, "axisY"}, {&p.axisScaleZ, "axisZ"},  {&p.fitFov, "fitFov"}};
  std::string listed;
  for (const double* field : p.varFields) listed += (listed.empty() ? "" : " ") + names.at(field);
  return listed;
}

// Each pin gives two equations, and a group of variables is taken only while enough of them are spare.
TEST(Pinata, TakesTheVariablesThatThePinsCanCarry) {
  struct Case {
    int pins, flags;
    const char* variables;
    bool scaleFitted, fovFitted;
  };
  const Case cases[] = {
      {0, 0x3, "", false, false},
      {1, 0x7B, "dirX dirY", false, false},
      {2, 0x3, "dirX dirY adjRoll dist", false, false},
      {2, 0xB, "dirX dirY adjRoll dist", false, false},
      {2, 0x8, "dirX dirY dist fitFov", false, true},
      {3, 0xB, "dirX dirY adjRoll dist adjPitch adjYaw", false, false},
      {4, 0xB, "dirX dirY adjRoll dist adjPitch adjYaw fitFov", false, true},
      {3, 0x73, "dirX dirY adjRoll uni adjPitch adjYaw", true, false},
      {5, 0x73, "dirX dirY adjRoll adjPitch adjYaw axisX axisY axisZ", true, false},
      {5, 0x50, "dirX dirY dist axisX axisZ", true, false},
  };
  for (const Case& c : cases) {
    Pinata pinata = PinnedCard(c.pins, c.flags);
    pinata.Fit();
    EXPECT_EQ(VariableNames(pinata), c.variables) << c.pins << " pins, flags " << c.flags;
    EXPECT_EQ(pinata.varCount, int(pinata.varFields.size()));
    EXPECT_EQ(pinata.pinCount, c.pins);
    EXPECT_EQ(pinata.scaleFitted, c.scaleFitted) << c.variables;
    EXPECT_EQ(pinata.fovFitted, c.fovFitted) << c.variables;
    EXPECT_GE(pinata.lowerLimits.capacity(), 10u);
  }
  // The axis scales stay within a quarter and four times the mesh's scale.
  Pinata scaled = PinnedCard(5, 0x50);
  scaled.Fit();
  EXPECT_EQ(scaled.lowerLimits[3], 0.25);
  EXPECT_EQ(scaled.upperLimits[4], 4);
}

// At its start values the model is the start placement, also for a mesh behind the camera.
TEST(Pinata, StartsFromTheMeshsOwnPlacement) {
  for (const double z : {-5.0, 4.0}) {
    Pinata pinata = PinnedCard(0, 0x3);
    pinata.startXfm.t = {1, 2, z};
    pinata.startXfm.row[0] = {0, 1, 0};
    pinata.startXfm.row[1] = {-1, 0, 0};
    pinata.Fit();
    EXPECT_EQ(pinata.depthSide, z > 0 ? 1 : -1);
    EXPECT_EQ(pinata.depthSign, -1);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(pinata.resultXfm.t[k], pinata.startXfm.t[k], 1e-12) << z;
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(pinata.resultXfm.row[k][j], pinata.startXfm.row[k][j], 1e-12);
    }
  }
}

}  // namespace
