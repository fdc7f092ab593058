// The host services the planar-tracker engine runs on: threads and counting semaphores of this program, lent to the
// engine once per process, and the scratch images every track needs.
#pragma once

#include <string>

/// Starts the engine once per process with this program's thread and semaphore services and chooses its processor:
/// the OpenCL device ranked best when `useGpu` and one is listed, else the processor. False, with the engine's reason
/// in `why`, when the engine cannot be started.
bool StartTevraEngine(bool useGpu, std::string& why);

struct Kyr_Image;
/// The 17 scratch images of the engine's tracks.
Kyr_Image* const* TevraScratchImages();

/// The rank of a device vendor when choosing an OpenCL device: Apple 4, NVIDIA 3, AMD 2, Intel 1, others 0.
int GpuVendorRank(const std::string& vendor);
