// The update check: reads a small JSON document at the update address (a setting, empty by default, so that nothing
// is fetched unless the user names one) and tells whether a newer build than this one is published. Nothing that the
// server sends is ever run or saved; only the two numbers below are read from it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/types.h"

class MrvI;

/// The build that this program is.
inline constexpr int kThisBuild = 6805;

/// The update information: {"latestBuild": 6810, "messagesTimestamp": 1767000000}. Both are optional; a missing or
/// non-positive build means that the server knows of none.
struct UpdateInfo {
  int latestBuild = 0;
  int64_t messagesTimestamp = 0;
  bool NewerBuild() const { return latestBuild > kThisBuild; }
};

struct UpdateCheckResult {
  std::optional<UpdateInfo> info;
  std::string error;  ///< the user's message when there is no information
};

/// Reads the document; nothing, with the reason, when it isn't an object of the expected fields.
std::optional<UpdateInfo> ParseUpdateInfo(std::string_view json, std::string& error);
/// Fetches and reads the information at `address`, which must be an http or https address; waits for the answer.
UpdateCheckResult FetchUpdateInfo(const std::string& address);

/// The program's last fetched information, shared by the start-up check and the Help menu.
class UpdateChecker {
 public:
  static UpdateChecker& Instance();
  /// Fetches again from the update address.
  UpdateCheckResult Refresh();
  std::optional<UpdateInfo> Last() const;

 private:
  mutable std::mutex mutex_;
  std::optional<UpdateInfo> last_;
};

/// Refreshes the information and shows it on `window`'s update button; when `interactive`, opens the downloads page
/// when a newer build is known, or says why it can't, or that this build is the latest.
void CheckForUpdates(UpdateChecker& checker, HWND window, bool interactive);
/// At start-up: checks on a thread of its own when the user allowed update checks ("Check for updates?" is Yes) and
/// an update address is set, and shows the result on the support bar.
void StartUpdateCheck(UpdateChecker& checker, MrvI& scene);
/// The support bar's update button from what is known.
void ShowUpdateState(HWND supportBar, const std::optional<UpdateInfo>& info);
/// The user reads the maker's messages: the last fetched messages timestamp is kept as read ("Messages-read timestamp"
/// of "User/Most Recently Used"), `window`'s messages button loses its new-messages highlight, and the messages page
/// opens when one is set.
void ShowUpdateMessages(UpdateChecker& checker, HWND window);
