// The animation of one mesh as a USD point cache: a layer with one Mesh or Points prim whose points (with their
// extent, and optionally normals) have a time sample a frame, and no topology or transform. The layer is written
// as text, from the public description of the format.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/math/vector.h"

struct USDPointCacheParams {
  std::string primName;           ///< a USD identifier; the prim is "/" + primName and the layer's default prim
  std::string primType = "Mesh";  ///< "Mesh" or "Points"
  std::string documentation;
  int startFrame = 0, endFrame = 0;  ///< time codes, inclusive; also the stage's range
  double framesPerSecond = 24;
  double metersPerUnit = 0.01;
  bool writeNormals = false;
};

/// Fills one frame's points, and its normals when it is given a list for them. Both lists arrive empty.
using PointCacheFrameSource =
    std::function<void(int frame, std::vector<Vector3f>& points, std::vector<Vector3f>* normals)>;

/// False, with the one reason in `errorText`, when nothing was written; an earlier file at the path stays as it
/// was. The text layout is written for ".usda" and ".usd" paths; the binary encodings are not written.
bool WriteUSDPointCache(const std::string& outputPath, const USDPointCacheParams& params,
                        const PointCacheFrameSource& frameSource, std::string& errorText);

/// Whether the text is a USD identifier: a letter or underscore, then letters, digits and underscores; a character
/// outside ASCII may start one or go on with it as Unicode's identifier ranges allow.
bool IsUsdIdentifier(std::string_view text);
