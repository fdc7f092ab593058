// The host services as the CPU tracking functions see them: plain function pointers with their user data, built by
// the tracker object for one track. Threads and semaphores are made only through these, never directly.
#pragma once

#include <cstdint>

struct Kyr_Image;
struct ProgressCounter;

struct HaldenCallbackStruct {
  void* progressUserData = nullptr;                               ///< data of reportProgress and checkAbort
  void (*reportProgress)(void* userData, int percent) = nullptr;  ///< 0 to 99; may be null
  /// Non-zero asks running work to stop; called from worker threads as well. May be null.
  int (*checkAbort)(void* userData) = nullptr;
  /// A replacement for the region search's correlation, with the arguments and result of
  /// pgiTrackImageCorrelate2D_q (tevra/track/correlation.h); null uses that one.
  Kyr_Image* (*correlateTemplate)(const HaldenCallbackStruct* callbacks, const Kyr_Image* templ,
                                  const Kyr_Image* templMask, const Kyr_Image* search, const Kyr_Image* searchMask,
                                  Kyr_Image* result, double gradientThreshold, double progressWeight,
                                  ProgressCounter* progress) = nullptr;
  void* reserved = nullptr;
  /// The entry returns 0 when its thread ends normally, -1 after an exception.
  bool (*startThread)(void* userData, int32_t* id, int (*entry)(void*), void* argument) = nullptr;
  bool (*joinThread)(void* userData, int32_t id) = nullptr;
  void* threadUserData = nullptr;
  bool (*createSemaphore)(void* userData, void** handle, int64_t initial, int64_t maximum) = nullptr;
  bool (*waitSemaphore)(void* userData, void* handle) = nullptr;
  bool (*signalSemaphore)(void* userData, void* handle) = nullptr;
  bool (*destroySemaphore)(void* userData, void* handle) = nullptr;
  void* semaphoreUserData = nullptr;
  uint32_t (*processorCount)(void* userData) = nullptr;  ///< at least 1
  void* processorCountUserData = nullptr;
};

/// The number of pieces a parallel operation is cut into: the host's answer, or 1 without callbacks.
uint32_t uiHaldenPieceCount(const HaldenCallbackStruct* callbacks);

/// True when the host asks running work to stop.
bool bHaldenAborted(const HaldenCallbackStruct* callbacks);
