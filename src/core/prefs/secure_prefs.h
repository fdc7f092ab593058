#pragma once

#include <array>
#include <string>

#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"

class WFPrefs;

/// A snapshot of the permissions of AI clients and scripts. They lie in a file that anything can change, so a salted
/// signature ties them to this installation.
struct SecurePrefs {
  static constexpr int kCount = int(Pref::secureSignature) - int(Pref::acceptRemoteConnections);
  static constexpr PrefId Permission(int index) { return PrefId(int(Pref::acceptRemoteConnections) + index); }

  /// Nothing permitted, and not yet signed.
  SecurePrefs() = default;
  /// Reads without verifying.
  explicit SecurePrefs(const WFPrefs& prefs);

  bool Verify() const;
  void Sign();
  /// Needs a preset transaction.
  void Write(const WFPrefs& prefs, bool sign);

  std::array<int, kCount> values{};
  std::string signature;
};

/// True, with a line in the log, for a preference that scripts must not change.
bool RefuseSecurePref(PrefId pref);
