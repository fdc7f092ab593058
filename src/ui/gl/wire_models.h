// The wire figures that stand for cameras, moving objects and bones. Drawing and picking share them.
#pragma once

#include <vector>

#include "engine/raster/frag_buffer.h"
#include "engine/raster/map3d.h"
#include "ui/gl/view_canvas.h"

/// Two points for each edge.
using WireModel = std::vector<Vector>;

/// About one unit large, looking along -z.
const WireModel& CameraIconModel();
const WireModel& ObjectIconModel();
/// From the origin to (0, 0, 1).
const WireModel& BoneIconModel();

/// A model in the world; `worldFromModel` includes its size.
struct PlacedWireModel {
  const WireModel* model;
  Transform worldFromModel;
  int child = -1;  ///< For a bone, the GeoH child that it leads to.
};
/// A camera's figure of that size; for a moving object its own, or else a bone for each of its GeoH children.
/// `atPivots` places a moving object by its GeoH pivot.
std::vector<PlacedWireModel> ObjectWireModels(MrvI& scene, int object, int frame, double size, bool atPivots = false);

// `map` is set up for world coordinates. Edges with an end that isn't visible are left out.
void DrawWireModel(ViewCanvas& canvas, const PlacedWireModel& figure, const Map3D& map);
/// The same edges as flat lines of the software renderer, over what it holds, in `color` (0xAABBGGRR).
void RenderWireModel(FragBuffer& buffer, const PlacedWireModel& figure, const Map3D& map, uint32_t color);
/// Appends the ends of the visible edges as whole pixels (x, y in turn) to `points`, and a pair of their numbers for
/// each edge to `indices`.
void AddWireModelLines(const PlacedWireModel& figure, const Map3D& map, std::vector<int32_t>& points,
                       std::vector<uint32_t>& indices);
bool HitTestWireModel(const PlacedWireModel& figure, const Map3D& map, IPoint click);
