// A scene built for an FBX file, written instead as a DXF drawing.
#pragma once

#include <string>

#include "engine/interchange/fbx/fbx_record.h"

/// The scene of an FBX record tree as DXF text, posed at the start of its time span and in its own axes: the polygons
/// of each mesh as 3DFACE entities, and every other node as a POINT at its origin, each on a layer named after its
/// node.
std::string EncodeSceneDxf(FbxRecord root);
