// Shadows in the perspective view: which meshes cast and catch, which lights throw them, the matrices that draw a mesh
// as a light sees it, and the pass that draws them over the scene (ui/gl/gl_shadows.h draws).
#pragma once

#include <optional>
#include <vector>

#include "core/math/transform.h"
#include "ui/gl/gl_shadows.h"

class GLEyeScope;
class MrvI;
class Perspect;

/// Bits of a mesh's `shadow` word.
inline constexpr int kMeshCatchesShadows = 1, kMeshCastsShadows = 2;

/// The light of a scene without lights (or with a single hidden one): directional, at 1.5 world sizes along its z axis
/// (-5, 1, 10) / sqrt(126), looking back toward the origin.
Transform DefaultShadowLight(double worldSize);
/// The lights that throw shadows: -1 (the default light) alone for a scene without lights or with a single hidden one,
/// else every shown light that casts shadows.
std::vector<int> ShadowLights(const MrvI& scene);

/// What draws a mesh as light `light` (-1 the default) sees it when making the map of `receiver`: the model-view
/// (light view x the caster's world-from-mesh) and the projection, which fits the receiver's box into the map with 2.5
/// % to spare. A point light is aimed at the receiver's box first. Nothing for a light of another kind.
struct ShadowMatrixSet {
  GLMatrix modelView, projection;
};
std::optional<ShadowMatrixSet> ShadowMatrices(const Perspect& view, int light, int caster, int receiver, int frame);
/// The texture matrix of a receiver's map: bias x projection x light view x the receiver's world-from-mesh, the bias
/// taking -1..1 to 0..1 in x and y.
std::optional<GLMatrix> ShadowTextureMatrix(const Perspect& view, int light, int receiver, int frame);
/// Flattens the world onto z = 0 away from a light: L is a directional light's direction of travel, or a point light's
/// position. Nothing when L lies in the ground plane (z = 0).
std::optional<GLMatrix> GroundShadowMatrix(const Vector& light, bool directional);

/// The shadow pass, when the scene's shadows are on: maps onto catching meshes, else flat shadows on the ground.
/// Nothing in an orthographic view.
void DrawShadows(GLEyeScope& eye, const Perspect& view, int frame);
