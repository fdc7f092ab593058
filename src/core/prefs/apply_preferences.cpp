/*
 * Applies the preferences and answers questions about the frame cache and movie decoding.
 * ApplyPreferences first replaces a zero cache size, then raises the generation and only then
 * emits, so listeners see both changes. The generation and the decode override are atomic because
 * callers can be on different threads.
 */
#include "core/prefs/apply_preferences.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/os/system_info.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/wf_value.h"

namespace {

std::atomic<int> generation = 0;
std::atomic<int> decodeModesOverride = -1;

/// Half of the memory leaves room for the solver and for the artist's other programs.
double DefaultCacheGigabytes() {
  MEMORYSTATUSEX status;
  GlobalMemoryStatusEx(&status);
  const double gigabytes = double(status.ullTotalPhys) / (1 << 30);
  // A machine reporting 15.8 GiB rounds to 16 and gets 8; the least is 0.5.
  return std::max(std::round(gigabytes) / 2, 0.5);
}

}  // namespace

PrefSignals& PrefSignals::Get() {
  static PrefSignals* signals = new PrefSignals;
  return *signals;
}

void ApplyPreferences() {
  if (PrefDouble(Pref::maxcache) == 0)
    SetPref(Pref::maxcache, DefaultCacheGigabytes(), "Set default maximum RAM cache");
  ++generation;
  PrefSignals::Get().Emit(&PrefSignals::Applied);
}

int PreferencesGeneration() { return generation; }

int64_t FrameCacheLimitBytes() {
  constexpr int kLeastMegabytes = 128;
  const double gigabytes = PrefDouble(Pref::maxcache) == 0 ? DefaultCacheGigabytes() : PrefDouble(Pref::maxcache);
  // Widened before the shift, since 2048 << 20 already overflows a 32-bit int.
  return int64_t(std::max(RoundPresetNumber(gigabytes * 1024), kLeastMegabytes)) << 20;
}

void SetDecodeModesOverride(int mode) { decodeModesOverride = mode; }

int MovieDecodeMode() {
  const int mode = decodeModesOverride;
  return mode >= 0 ? mode : PrefInt(Pref::prDecodeIntel);
}
