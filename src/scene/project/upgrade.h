#pragma once

// Brings an older project to the present layout. The caller keeps the writes out of the undo history.

#include <string>

#include "scene/db/address.h"

class AttributeFiller;
class MrvI;
class Scene;

/// Versions are year.month; as numbers they are (version - 2000) * 100.
constexpr double kSceneVersion = 2026.12;
constexpr int kSceneVersionNumber = 2612;
double StoredSceneVersion(const Scene& scene);
int VersionNumber(double version);

/// Adds and converts attributes. Returns how many changes deserve a notice to the user.
int UpgradeScene(MrvI& scene, int versionNumber, const std::string& path);
/// Tells the user, for each shot, what the upgrade could not do.
void WarnOfManualChanges(MrvI& scene, int versionNumber);
/// Everything that one preprocessor preset needs, also when it comes from a preset file.
int UpgradePrepPreset(MrvI& scene, int preset, int versionNumber);
/// A preset's plain filter value (a double, or 0 when absent) becomes a track keyed with it at frame 0, linear; an
/// attribute that already holds a list stays as it is.
void PrepValueToTrack(MrvI& scene, int preset, int attribute);

/// Projects before this normalised image positions to pixel centres and not to the image's edges.
constexpr int kEdgeCoordinatesVersionNumber = 2301;
/// Rescales what is stored in image coordinates; asks the user when a shot's pixel size can't be found.
/// A damaged value fails the scene check, which throws under a Scene::Distrust.
void UpdateImageCoordinates(MrvI& scene);

// The stages of UpgradeScene. A new scene or shot also gets its remaining defaults from the first two.

int AddSceneSettings(MrvI& scene, const std::string& path, AttributeFiller& add);
int AddShotAttributes(MrvI& scene, int shot, AttributeFiller& add);
int UpgradeShot(MrvI& scene, int shot, int versionNumber);
/// Objects, trackers, meshes and all the other classes.
int UpgradeItems(MrvI& scene, int versionNumber);

/// Puts a new item's default in place of each stored value, list or table whose kind, type or length differs from
/// what this version makes, so that a damaged file can't hand a reader a value of another type. Returns how many.
int MendMistypedValues(Scene& scene);
/// Drops each mesh face with a corner that names no vertex of its mesh, which no reader of faces could use, and the
/// face selection of such a mesh. Returns how many faces went.
int DropFacesOutsideVertices(Scene& scene);
