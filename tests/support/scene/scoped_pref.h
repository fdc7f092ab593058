#pragma once

#include "core/prefs/prefs.h"

/// Gives a whole-number preference another value for one scope.
class ScopedPref {
 public:
  ScopedPref(Pref pref, int value) : pref_(pref), old_(PrefInt(pref)) { SetPref(pref, value); }
  ScopedPref(const ScopedPref&) = delete;
  ~ScopedPref() { SetPref(pref_, old_); }

 private:
  Pref pref_;
  int old_;
};
