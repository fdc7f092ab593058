// The names through which a script reaches the open scene: Obj, Cam, Trk, Mesh, Lite, Shot, Scene, Pref and the rest.
#pragma once

#include "script/lang/interp.h"

/// How an exporter is run: chosen by the user, repeated with its stored settings (export again, multi-export), or
/// only to configure those settings.
enum class ExportMode { Normal = 0, Again = 1, Configure = 2 };

/// Enters the scene's lists and objects (Full mode only), then sets `frame`, `axisMode` and `rotOrder` from the scene
/// and the preferences. The lists read the scene at each access, so they stay valid while it changes.
void RegisterSceneGlobals(TslInterp& interp, TslMode mode);

/// Removes the items that the script marked with `delete`, in the order of TslDeleteKind, each kind from the highest
/// index down. Call once the run has ended, inside its transaction.
void ApplyDeferredDeletes(TslInterp& interp);
