// The Vertex Weight Map dialog: the image that a GeoH object's vertex weights are read from, and a picture of the
// mesh's texture layout to paint it on.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Runs the modal dialog for the selected object. Everything it changes is one undo step, "Vertex Weight Map dialog",
/// kept when it closes by Import or Clear and taken back when cancelled.
void RunVertexWeightMapDialog(MrvI& scene, HWND owner);
