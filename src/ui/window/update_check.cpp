/*
 * Fetches a small JSON document, checks it strictly and keeps the last good result for the
 * interface to show. FetchUpdateInfo turns a failure into a message for the user, and
 * UpdateChecker::Refresh stores a success under a mutex, since the start-up check runs on its own
 * thread. CheckForUpdates waits for the reply on its caller's thread and may then open dialogs;
 * StartUpdateCheck waits on a detached thread and posts the button's update to the main thread.
 */
#include "ui/window/update_check.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "core/base/http.h"
#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/ui_colors.h"
#include "core/prefs/wf_prefs.h"
#include "ui/window/first_run.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_messages.h"
#include "widgets/dialogs/dialog_helpers.h"

class MrvI;

namespace {

// The information is a few numbers; anything much longer is not it.
constexpr size_t kLongestInfo = 64 * 1024;

bool IsWebAddress(std::string_view address) {
  return address.starts_with("http://") || address.starts_with("https://");
}

/// A JSON integer within the range of T, or nothing.
template <class T>
std::optional<T> IntegerField(const nlohmann::json& object, const char* name, bool& bad) {
  // An absent field leaves `bad` alone, and the caller keeps its default. A field of the wrong
  // type or range sets it, and nothing here clears it, so one flag can cover several calls.
  const auto found = object.find(name);
  if (found == object.end()) return std::nullopt;
  // A number written with a fraction, such as 6810.0, is not an integer to the parser and is
  // refused.
  if (!found->is_number_integer()) {
    bad = true;
    return std::nullopt;
  }
  // Read at 64 bits first, so that 3000000000 for an int is refused by the range check instead of
  // being cut down.
  const int64_t value = found->get<int64_t>();
  if (value < int64_t(std::numeric_limits<T>::min()) || value > int64_t(std::numeric_limits<T>::max())) {
    bad = true;
    return std::nullopt;
  }
  return T(value);
}

}  // namespace

std::optional<UpdateInfo> ParseUpdateInfo(std::string_view json, std::string& error) {
  const std::string invalid = Translate("The update information is not valid.");
  if (json.size() > kLongestInfo) {
    error = invalid;
    return std::nullopt;
  }
  // With the last argument false, malformed text gives a discarded value instead of an exception.
  const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    error = invalid;
    return std::nullopt;
  }
  bool bad = false;
  UpdateInfo info;
  if (auto build = IntegerField<int>(document, "latestBuild", bad)) info.latestBuild = *build;
  if (auto stamp = IntegerField<int64_t>(document, "messagesTimestamp", bad)) info.messagesTimestamp = *stamp;
  // One bad field rejects the whole document, even when the other was read.
  if (bad) {
    error = invalid;
    return std::nullopt;
  }
  return info;
}

UpdateCheckResult FetchUpdateInfo(const std::string& address) {
  UpdateCheckResult result;
  if (address.empty()) {
    result.error = Translate("No update address is set, so Moravelle does not look for updates.");
    return result;
  }
  if (!IsWebAddress(address)) {
    result.error = Translate("The update address must begin with http:// or https://.");
    return result;
  }
  HttpRequest request(HttpOptions{.url = address, .headers = {{"User-Agent", "MoravelleUpdate/1.0"}}});
  const HttpReply& reply = request.Wait();
  if (!reply.ok) {
    result.error = reply.status >= 400 ? Translate("The update server returned an error (HTTP status ") +
                                             std::to_string(reply.status) + Translate("). Please try again later.")
                                       : Translate(
                                             "The update information could not be fetched. Please check "
                                             "your internet connection and try again.");
    // The log gets the request's own error text when there is one, else the message meant for the
    // user.
    LogQuietText("Update check of " + address + " failed: " + (reply.error.empty() ? result.error : reply.error));
    return result;
  }
  result.info = ParseUpdateInfo(reply.body, result.error);
  return result;
}

UpdateChecker& UpdateChecker::Instance() {
  static UpdateChecker checker;
  return checker;
}

UpdateCheckResult UpdateChecker::Refresh() {
  // The fetch comes before the lock, so Last() on another thread need not wait for the network. A
  // failed fetch leaves the earlier information in place.
  UpdateCheckResult result = FetchUpdateInfo(UpdateAddress());
  std::lock_guard lock(mutex_);
  if (result.info) last_ = result.info;
  return result;
}

std::optional<UpdateInfo> UpdateChecker::Last() const {
  std::lock_guard lock(mutex_);
  return last_;
}

void ShowUpdateState(HWND supportBar, const std::optional<UpdateInfo>& info) {
  if (!supportBar) return;
  const bool newer = info && info->NewerBuild();
  SendMessage(supportBar, kMsgButtonLatch, IDC_TB_CODE, newer);
  SendMessage(supportBar, kMsgButtonColor, IDC_TB_CODE, newer ? LPARAM(UiColor::ButtonMode) : -1);
  if (newer) {
    // The message carries a bare pointer, so the text is static and outlives this call.
    static std::string text;
    text = std::to_string(info->latestBuild);
    SendMessage(supportBar, kMsgButtonText, IDC_TB_CODE, reinterpret_cast<LPARAM>(text.c_str()));
  }
}

void ShowUpdateMessages(UpdateChecker& checker, HWND window) {
  if (const std::optional<UpdateInfo> info = checker.Last()) {
    PresetTransaction transaction;
    WFPresetStore& store = PresetStore();
    if (WFPreset* recent = store.FindChildOfType(store.Source(WFSRC_USER), "Most Recently Used", "MostRecentlyUsed")) {
      recent->SetI64Value("Messages-read timestamp", info->messagesTimestamp);
      transaction.Accept("Update messages-read time");
    }
  }
  if (window && GetDlgItem(window, IDC_TB_MESSAGE)) {
    SendMessage(window, kMsgButtonLatch, IDC_TB_MESSAGE, 0);
    SendMessage(window, kMsgButtonColor, IDC_TB_MESSAGE, -1);
  }
  const std::string messages = MessagesAddress();
  // By now the timestamp is stored and the highlight is off, with or without a page to open.
  if (!IsWebAddress(messages)) return;
  const HWND parent = GetDialogParent();
  // EnableWindow returns nonzero when the window was already disabled, so a parent that was
  // disabled before stays so afterwards.
  const bool wasDisabled = parent && EnableWindow(parent, false);
  OpenWithDefaultApp(messages);
  if (parent && !wasDisabled) EnableWindow(parent, true);
}

void CheckForUpdates(UpdateChecker& checker, HWND window, bool interactive) {
  const UpdateCheckResult result = checker.Refresh();
  // Shows the stored information rather than this result, so a failed refresh does not clear a
  // newer build already known.
  ShowUpdateState(window, checker.Last());
  if (!interactive) return;
  const HWND main = window ? GetTopLevelWindow(window) : GetDialogParent();
  if (!result.info) {
    MessageBox(main, result.error, "Moravelle", MB_OK | MB_ICONWARNING);
  } else if (result.info->NewerBuild() || result.info->latestBuild <= 0) {
    if (IsWebAddress(SupportPageAddress(4)))
      OpenSupportPage(4);
    else
      MessageBox(main,
                 Translate("Build ") + std::to_string(result.info->latestBuild) +
                     Translate(" is available, but no downloads page is set."),
                 "Moravelle", MB_OK | MB_ICONINFORMATION);
  } else {
    MessageBox(main,
               Translate("You are using the latest build of Moravelle.\rSee also DOWNLOADS in the SUPPORT area of the "
                         "website."),
               "Moravelle", MB_OK | MB_ICONINFORMATION);
  }
}

void StartUpdateCheck(UpdateChecker& checker, MrvI&) {
  if (WFPrefs().GetIntChecked(Pref::checkUpdates) != 2 || UpdateAddress().empty()) return;
  // The thread is detached and holds a reference, so the checker must outlive both the thread and
  // the posted call.
  std::thread([&checker] {
    // The result is dropped: a failure at start-up brings up no message.
    checker.Refresh();
    // The window may have closed meanwhile: it is looked up again on the main thread.
    PostToMainThread([&checker] {
      if (MrvI* scene = AppScene()) ShowUpdateState(WindowState(*scene).supportDialog, checker.Last());
    });
  }).detach();
}
