// What the engine's flat interface reaches of the OpenCL core: its device list (the accepted devices, with the
// reason of a limited one) and the tracking an OpenCL device does for it.
#pragma once

namespace GPU {

/// Hands the device lister and the GPU tracking factory to the engine where it has none yet; the engine's tracker
/// object does it once, when it is made.
void installEngineDevices();

}  // namespace GPU
