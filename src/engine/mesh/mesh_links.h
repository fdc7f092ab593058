// Links tie a mesh to the footage. A vertex link says that in one shot a vertex sits where a tracker is; they are kept
// in order of shot, then vertex. A triangle link says that a tracker lies at a mix of three vertices.
#pragma once

#include <functional>
#include <string>

#include "engine/mesh/mesh_geometry.h"

class MrvI;

/// Replaces the vertex's link in the tracker's shot.
void AddVLink(MrvI& scene, int mesh, int vertex, int tracker);
/// The linked tracker, or -1.
int TrkVLink(const Scene& scene, int mesh, int vertex, int shot);
void RemoveVLink(Scene& scene, int mesh, int vertex, int shot);
/// Links the tracker to the point of three vertices' plane that is nearest to it. False while it is unsolved.
bool AddTriangleLink(MrvI& scene, int mesh, int tracker, int frame, const std::array<int, 3>& vertices);
/// Likewise to three corners of a plane primitive.
bool TrilinkPlaneCorners(MrvI& scene, int mesh, int tracker, int frame);

// These remove links of both kinds.
void DeleteVLinks(Scene& scene, int mesh);
void UnlinkVertex(Scene& scene, int mesh, int vertex);
/// A negative mesh means all.
void UnlinkShot(Scene& scene, int shot, int mesh = -1);
void UnlinkTracker(Scene& scene, int tracker);

/// Moves linked vertices onto their solved trackers. When the frame or the shot is negative, those of the stationary
/// trackers of the mesh's host, into its own frame (an axis scaled to nothing takes the unscaled coordinate);
/// otherwise those linked on the shot, at the frame, by `SetVertexWorld` (such an axis comes out 0).
void UpdateVerticesFromLinks(MrvI& scene, int mesh, int frame = -1, int shot = -1);
/// The scripts' update from a shot's links: any shot, -1 being that of trackers of an object without one, and an axis
/// that the mesh scales to nothing takes the unscaled coordinate.
void UpdateVerticesFromShotLinks(MrvI& scene, int mesh, int frame, int shot);
/// Links each selected vertex to the object's tracker that it is seen within, and moves it there. Counts the links.
int LinkVerticesToTrackers(MrvI& scene, int mesh, int object, int frame);
/// Links each selected tracker to the vertices that are seen exactly on it. Counts the links.
int LinkTrackersToVertices(MrvI& scene, int mesh, int object, int frame);

// The operations below give false when they refuse, mostly with the reason in `message`.

/// Options of AlignViaLinksWithScaling.
inline constexpr int kAlignUniformScale = 1, kAlignAxisScale = 2, kAlignSeedTrackers = 4;

/// Takes the world onto the mesh: x becomes scale * (x turned by `move`'s rotation) + `move`'s translation.
using MoveWorld = std::function<void(const Transform& move, double scale)>;

/// Fits the mesh's linked points to their solved trackers, by moving the mesh or, given `moveWorld`, everything else.
/// Why a fit was refused is added to `message`, on a line of its own after what it holds.
bool AlignViaLinksWithScaling(MrvI& scene, int mesh, int frame, int options, std::string& message,
                              const MoveWorld& moveWorld = {});

/// Brings the one selected vertex to a tracker and links them: the first time by moving the mesh, the second by scaling
/// and turning it, the third by turning it about the first two.
bool AlignMeshByLinking(MrvI& scene, int mesh, int tracker, int frame, std::string& message);

/// Makes the mesh follow a tracker, or with -1 releases it. It stays in place unless `zeroOffset` puts it on the
/// tracker.
bool ParentMeshToTracker(MrvI& scene, int mesh, int tracker, int frame, bool zeroOffset, std::string& message);

/// Splits the face in which a tracker is seen, at a new vertex on the tracker.
bool PunchTrackerIntoMesh(MrvI& scene, int mesh, int tracker, int frame);

/// Gives the mesh a new frame, `worldFromNewMesh`, while its vertices stay where they are in the world. `snap` pulls a
/// moved origin onto a near side or centre of the bounds, or a vertex; only with it can the new frame turn.
void MoveMeshPivot(MrvI& scene, int mesh, int frame, const Transform& worldFromNewMesh, bool snap);
/// Moves the pivot to an offset from where it first was.
void SetMeshPivot(MrvI& scene, int mesh, const Vector& offset);
