// Skeletons bound under a SkelRoot become trees of joint nodes, with their bind poses and local transforms a frame;
// the meshes they deform get the joints, indices and weights of their skin. Also the typed array reader whose
// warnings the other USD readers share.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/math/transform.h"
#include "engine/interchange/scene_import_log.h"
#include "engine/interchange/shared_scene.h"
#include "engine/interchange/usd/usd_layer.h"

/// The node made for each mesh prim, as the child indices that lead to it from the scene's root node (a node's
/// address stays valid while its siblings are added; a pointer would not).
using UsdMeshPrimTable = std::map<const UsdPrim*, std::vector<size_t>>;

/// Joint ids continue `jointCounter` across skeletons of one import. Times are turned to frames by
/// `framesPerTimeCode`; still joints are keyed at `startFrame`.
void ReadUSDSkeletons(const UsdLayer& stage, const UsdMeshPrimTable& meshPrims, SharedScene::SceneNode& root,
                      const std::string& namePrefix, int32_t& jointCounter, const ImportLogCallback& log,
                      double framesPerTimeCode, double startFrame);

/// The attribute's default value (time samples are not read), its numbers grouped `width` to an element, into
/// `out`; an empty array, no value or a value of the wrong kind leaves `out` as it was with a warning.
void ReadArrayAttribute(const UsdProperty& attribute, size_t width, std::vector<double>& out,
                        const ImportLogCallback& log);
/// As above; an attribute the prim doesn't author (null) has no value.
void ReadArrayAttribute(const UsdProperty* attribute, size_t width, std::vector<double>& out,
                        const ImportLogCallback& log);

/// The rotation of a quaternion given real part first, as a row-vector transform; nothing for a zero quaternion.
std::optional<Transform> UsdQuaternionTransform(double w, double x, double y, double z);

/// The node's object becomes a locator named by the prefix rule.
void MakeLocator(const std::string& namePrefix, const UsdPrim& prim, SharedScene::SceneNode& node);
