#pragma once

// What opening and saving a project need of the engine. Each is defined in the folder named before it.

class MrvI;

// engine/mesh

/// Reads again the geometry of the meshes that keep it outside the project (MESH_DEDUPED).
void ReloadExternalMeshes(MrvI& scene);
/// Moves large meshes into files of their own, inside the save's transaction. False when the user cancels.
bool DeDupeMeshesForSave(MrvI& scene);

// engine/geoh

/// Computes the vertex weights of a hosted mesh whose host doesn't store them.
void ComputeLoadedGeoHWeights(MrvI& scene, int mesh);

// engine/roto

/// Adds what older splines and their vertex tracks lack; returns the number of changes.
int UpgradeSplines(MrvI& scene);

// engine/phases

/// Lets a phase's kind upgrade its own parameters; returns the number of changes.
int UpgradePhaseParameters(MrvI& scene, int phase);
