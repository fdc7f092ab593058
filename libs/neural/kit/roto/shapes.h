// The roto shapes document: the value types every block of the roto chain shares, the in-memory document the
// shape-rewriting blocks work on, and its JSON reader and writer. Angles are radians in memory and degrees in the
// JSON; control points and handles are object-local, placed in the image by an ObjectTransform.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace RotoPipeline {

struct Vec2 {
  float x = 0;
  float y = 0;
  bool operator==(const Vec2&) const = default;
};

/// Places a local point p at center + R(angle) (scaleAlong p.x, scalePerp p.y), in image pixels.
struct ObjectTransform {
  Vec2 center;
  float angle = 0;
  float scaleAlong = 1;
  float scalePerp = 1;
  Vec2 place(Vec2 local) const;
};

enum class ShapeType : int32_t { BSpline = 0, XSpline = 1, Bezier = 2 };
const char* shapeTypeName(ShapeType type);

/// One roto object over time: motion keyframes (one entry per key in every m-list) and shape keyframes (one entry
/// per key in every s-list; all control-point lists of one track have one length).
struct ShapeTrack {
  std::string name;
  ShapeType shapeType = ShapeType::BSpline;
  std::vector<std::vector<float>> sWeights;
  std::vector<std::vector<Vec2>> sTanIn;
  std::vector<std::vector<Vec2>> sTanOut;
  std::vector<float> mFrame;
  std::vector<float> mCenterX;
  std::vector<float> mCenterY;
  std::vector<float> mAngle;
  std::vector<float> mScaleAlong;
  std::vector<float> mScalePerp;
  std::vector<uint8_t> mLocked;
  std::vector<float> sFrame;
  std::vector<std::vector<Vec2>> sCtrlPts;
  std::vector<uint8_t> sLocked;
  std::vector<Vec2> canonicalCtrlPts;
};

struct RotoDoc {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<ShapeTrack> tracks;
};

/// Degrees to radians and back, in single precision, as the document stores them.
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.2957763671875f;

RotoDoc parseDoc(const nlohmann::json& value, const std::string& blockName);
std::optional<ShapeTrack> parseTrack(const nlohmann::json& value);
nlohmann::json trackToJson(const ShapeTrack& track);
nlohmann::json docToJson(const RotoDoc& doc);
nlohmann::json pointsToJson(const std::vector<Vec2>& points);

}  // namespace RotoPipeline
