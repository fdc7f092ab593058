#pragma once

#include <cstdint>

#include "core/base/signaller.h"
#include "core/prefs/prefs.h"

/// How the layers above hear of preferences: Connect(&PrefSignals::Get(), &PrefSignals::Applied, ...). Connect before
/// other threads start.
class PrefSignals : public Signaller {
 public:
  static PrefSignals& Get();

  /// Sent by ApplyPreferences, for whoever keeps something made from a preference: fonts, the cache limit. It comes on
  /// the caller's thread, which can be one of the command port's.
  static void Applied() {}
  /// The factory values are being written into a source, inside a transaction: write the factory rooms too.
  static void WritingDefaults(int /*source*/) {}
};

/// Grows with each ApplyPreferences, so that a cache can tell that it is stale without listening.
int PreferencesGeneration();

/// The frame cache's budget, from Pref::maxcache or else the machine's memory; at least 128 MiB.
int64_t FrameCacheLimitBytes();

/// The command line's choice of movie decode mode; negative for none.
void SetDecodeModesOverride(int mode);
int MovieDecodeMode();
