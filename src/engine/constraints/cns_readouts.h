// How far one tracker or child constraint lies from a constraint's solved shape, from the results stored in the
// scene: the figures of the tracker and child lists' tips and of a tracker's information text.
#pragma once

#include <string>

class MrvI;

/// Each appends its figure to `out`, or nothing when the tracker is unsolved or has no place on the shape.
namespace cns_readout {
void BoxCorner(const MrvI& scene, int constraint, int tracker, std::string& out);
void RectangleCorner(const MrvI& scene, int constraint, int tracker, std::string& out);
void CircleDistance(const MrvI& scene, int constraint, int tracker, std::string& out);
void CylinderDistance(const MrvI& scene, int constraint, int tracker, std::string& out);
void SpacingPlace(const MrvI& scene, int constraint, int tracker, std::string& out);
void FarSpacingAngle(const MrvI& scene, int constraint, int tracker, std::string& out);
void FarLineAngle(const MrvI& scene, int constraint, int tracker, std::string& out);
void PlaneDistance(const MrvI& scene, int constraint, int tracker, std::string& out);
void LineDistance(const MrvI& scene, int constraint, int tracker, std::string& out);
void MeshLinkDistance(const MrvI& scene, int constraint, int tracker, std::string& out);

/// The children's figures; `child` is the child constraint's index.
void PointDistances(const MrvI& scene, int constraint, int child, std::string& out);
void DirectionAngles(const MrvI& scene, int constraint, int child, bool perpendicular, std::string& out);
void SpacingDifferences(const MrvI& scene, int constraint, int child, std::string& out);
}  // namespace cns_readout
