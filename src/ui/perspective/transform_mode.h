// The transform mode shared by the perspective views, the 3-D panel and the viewports.
#pragma once

class MrvI;

/// The modes of a perspective view's manipulator: none, position, rotation, scale, or all three.
inline constexpr int kTransformNone = 0, kTransformPosition = 1, kTransformRotation = 2, kTransformScale = 3,
                     kTransformAll = 4;

/// While "lockTransformMode" is on, a mode the user chose (`relay` 1) is sent to every perspective view, the one it was
/// chosen in too, as its command marked as relayed, and the 3-D panel takes the matching tool, Move standing in for
/// none and all. A relayed change (`relay` 0) goes no further.
void SyncTransformMode(MrvI& scene, int relay, int mode);
/// The 3-D panel's side of the relay: its Move, Rot and Scale tools (modes 0 to 3), with `propagate` 1 when the user
/// chose the tool and 0 when it arrived through a relay.
void SyncManipulatorMode(MrvI& scene, int propagate, int mode);
