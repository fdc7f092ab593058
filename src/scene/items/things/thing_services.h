#pragma once

// What handles need from above the scene. Each function is defined in the folder named before it.

#include "scene/items/scene_attachment.h"
#include "scene/items/things/thing.h"

class MrvI;

/// The constraint that the views are flashing, which its handle's colour follows: see MrvI::Attached.
struct ConstraintFlash : SceneAttachment {
  int flashConstraint = -1;
  bool flashPhase = false;
};

// engine/roto

/// For the packed index of an existing item.
ThingPtr MakeFlexThing(MrvI& scene, int index);
ThingPtr MakeCurveThing(MrvI& scene, int index);

// engine/mesh

void DeleteMesh(MrvI& scene, int mesh);
/// Moves the pivot while the mesh stays where it is. A locked mesh refuses.
void SetMeshPivot(MrvI& scene, int mesh, const Vector& pivot);

// engine/solve

/// Moves an object's whole path with its trackers, or for -1 the whole scene, anchored at the frame.
void TransformWhole(MrvI& scene, int object, int frame, const Transform& change, bool affectMeshes, double scale);
