/*
 * Builds the base interpreter first, then registers the scene's global names.
 */
#include "script/objects/scene_interp.h"

SceneInterp::SceneInterp(MrvI* scene, TslMode mode) : TslInterp(scene, mode) { RegisterSceneGlobals(*this, mode); }
