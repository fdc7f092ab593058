#pragma once

#include <string>
#include <variant>

#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"

/// Changes a preference until the end of the scope. Numbers of every kind (whole, choices, check boxes,
/// fractions) are kept as the store keeps them, so the old value comes back exactly.
class ScopedPref {
 public:
  ScopedPref(PrefId pref, double value) : pref_(pref), old_(PrefDouble(pref)) { SetPref(pref, value); }
  ScopedPref(PrefId pref, const std::string& text) : pref_(pref), old_(PrefText(pref)) { SetPref(pref, text); }
  ScopedPref(const ScopedPref&) = delete;
  ScopedPref& operator=(const ScopedPref&) = delete;
  ~ScopedPref() {
    std::visit([this](const auto& old) { SetPref(pref_, old); }, old_);
  }

 private:
  PrefId pref_;
  std::variant<double, std::string> old_;
};
