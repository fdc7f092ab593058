#pragma once

#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"

/// Gives a whole-number preference another value for one scope.
class ScopedPref {
 public:
  ScopedPref(PrefId pref, int value) : pref_(pref), old_(PrefInt(pref)) { SetPref(pref, value); }
  ScopedPref(const ScopedPref&) = delete;
  ~ScopedPref() { SetPref(pref_, old_); }

 private:
  PrefId pref_;
  int old_;
};
