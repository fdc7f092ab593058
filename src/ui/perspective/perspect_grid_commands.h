// The Grid menu's commands and the tracker meshes that they and the Assemble mode make.
#pragma once

class MrvI;
class Perspect;

/// The grid commands (axis, camera, custom and object grids, fitting the grid, making it the ground), "Convert to
/// Mesh" and "Punch in Trackers"; false for another id.
bool RunGridCommand(Perspect& view, int id);
/// A new, empty "TrkMeshNN" of kind "TrackerMesh" in a colour of its own, hosted by the active moving object, made the
/// edit mesh.
int NewTrackerMesh(MrvI& scene);
