// Applying a mesh's pin fit (engine/mesh/mesh_pins.h) to the scene: to the mesh, its host object, the pin shot's
// camera or the whole scene, as the mesh's pin flags say.
#pragma once

class MrvI;

/// Fits the mesh's pins and applies the result inside the caller's transaction. False when nothing was applied: no pin
/// shot, no pin frame, no camera of the pin shot, no pins, or the fit failed.
bool RunPin(MrvI& scene, int mesh);
