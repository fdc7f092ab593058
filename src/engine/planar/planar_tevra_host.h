// The host services the planar-tracker engine runs on: threads and counting semaphores of this program, lent to the
// engine once per process, and the scratch images every track needs.
#pragma once

#include <string>

/// Starts the engine once per process with this program's thread and semaphore services and chooses its processor:
/// the OpenCL device ranked best when `useGpu` and one is listed, else the processor. False, with the engine's reason
/// in `why`, when the engine could not be started by this call; the start is tried once, and later calls go on
/// without it.
bool StartTevraEngine(bool useGpu, std::string& why);

struct Kyr_Image;
struct PtsdkTrackSupport;
/// What a track lends the engine: the 17 scratch images and the host's job runner and idle entries. Null before a
/// start.
const PtsdkTrackSupport* TevraTrackSupport();
/// The 17 scratch images of the engine's tracks.
Kyr_Image* const* TevraScratchImages();
/// Keeps the engine's failure text of the last track.
void NoteTevraError(const std::string& error);

/// The rank of a device vendor when choosing an OpenCL device: Apple 4, NVIDIA 3, AMD 2, Intel 1, others 0.
int GpuVendorRank(const std::string& vendor);
