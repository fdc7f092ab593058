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

/// Lines and spacings are known by their directions, planes by their normals: two of one class are parallel when
/// their directions are, a line and a plane when the line's direction is perpendicular to the normal. Whether a
/// parallel (or perpendicular) pair of the same class or of mixed classes is held by the dot product of the two
/// directions, rather than by their difference.
bool RelatedByDot(bool perpendicular, bool sameClass);
/// How far the angle between the two directions (0 … π) is from the relation; opposite directions count as parallel.
double DirectionError(double angle, bool perpendicular, bool sameClass);
}  // namespace cns_readout
