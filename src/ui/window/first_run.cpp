#include "ui/window/first_run.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "core/base/config.h"
#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/version.h"
#include "core/platform/common_dialogs.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "script/driver/python_search.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/layout/grid_layout.h"

namespace {

constexpr char kAgreementFile[] = "Product License Agreement.html", kAcceptedFile[] = "agreement_accepted.txt";
enum Answer { kAsk = -1, kNo = 0, kYes = 1 };

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

/// The document's text without its markup.
std::string PlainText(const std::string& html) {
  std::string text = std::regex_replace(html, std::regex("<(br|p|/p|li|h[1-6])[^>]*>", std::regex::icase), "\n");
  text = std::regex_replace(text, std::regex("<[^>]*>"), "");
  for (const auto& [entity, character] : {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", " "}})
    text = std::regex_replace(text, std::regex(entity), character);
  return text;
}

class AgreementWindow : public ModalWindow {
 public:
  explicit AgreementWindow(const std::string& text) : ModalWindow("Moravelle License Agreement") {
    auto* grid = InstallGridLayout(this);
    auto* body = Add<Editor>();
    body->SetText(text);
    body->SetFixedSize({Unit() * 30, Unit() * 18});
    grid->AddRow({body}, 1);
    auto* decline = Add<PushButton>("Decline");
    auto* accept = Add<PushButton>("Accept");
    decline->OnClick([this] { Close(); });
    accept->OnClick([this] { Accept(); });
    grid->AddButtons({decline, accept});
    defaultButton = accept;
  }
};

class FirstRunWindow : public ModalWindow {
 public:
  FirstRunWindow() : ModalWindow("Welcome to Moravelle") {
    auto* grid = InstallGridLayout(this);
    grid->AddRow({Add<Label>("A few choices before you start. Each can be changed later in Edit Preferences.")});
    reports = Add<CheckBox>("Send crash reports and usage statistics, when an address for them is set");
    reports->SetChecked(PrefInt(Pref::uploadConsent) == kYes);
    grid->AddRow({reports});
    updates = Add<CheckBox>("Check for updates, when an address for them is set");
    updates->SetChecked(PrefInt(Pref::checkUpdates) > 0);
    grid->AddRow({updates});
    python = Add<Editor>();
    python->SetText(PrefText(Pref::pythonExec));
    grid->AddField("Python executable", python);
    auto* ok = Add<PushButton>("OK");
    ok->OnClick([this] { Accept(); });
    grid->AddButtons({ok});
    defaultButton = ok;
  }

  CheckBox *reports = nullptr, *updates = nullptr;
  Editor* python = nullptr;
};

}  // namespace

bool ConfirmEndUserAgreement() {
  const std::string document = BundleParentFolder() + "/" + kAgreementFile;
  if (!FileExists(document)) return true;
  const std::string accepted = ApplicationFolder() + "/" + kAcceptedFile;
  if (ReadWhole(accepted) == kVersionText) return true;
  AgreementWindow window(PlainText(ReadWhole(document)));
  window.deleteWithWindow = false;
  window.Exec();
  if (!window.accepted) return false;
  std::ofstream(accepted, std::ios::trunc) << kVersionText;
  return true;
}

bool IsAcceptedPythonSetting(const std::string& text) {
  // A name without a folder, such as the shipped "python3", is looked for along PATH.
  std::string found = text;
  return text.empty() || FindPythonExecutables(found, true) == PythonFound::Configured;
}

void RunFirstRunPanel() {
  FirstRunWindow window;
  window.deleteWithWindow = false;
  window.Exec();
  if (!window.accepted) return;
  PresetTransaction transaction;
  const WFPrefs prefs;
  prefs.SetInt(Pref::uploadConsent, window.reports->IsChecked() ? kYes : kNo);
  prefs.SetInt(Pref::checkUpdates, window.updates->IsChecked() ? 2 : 0);
  const std::string python = window.python->GetText();
  if (IsAcceptedPythonSetting(python)) {
    prefs.SetString(Pref::pythonExec, python);
  } else {
    MessageBox(nullptr,
               "The path entered is not a usable Python executable, and hasn't been stored. It must be Python version "
               "3.10 or later.",
               "Moravelle", MB_ICONEXCLAMATION);
  }
  transaction.Accept("First run panel default prefs set");
}

void ApplyUploadConsent(bool ask) {
  // Nothing is sent anywhere without an address, so there is nothing to ask about either.
  if (!ask || UploadAddress().empty() || PrefInt(Pref::uploadConsent) != kAsk) return;
  const int answer = MessageBox(nullptr, "Send crash reports and usage statistics to help improve Moravelle?",
                                "Moravelle", MB_YESNO | MB_ICONQUESTION);
  SetPref(Pref::uploadConsent, answer == IDYES ? kYes : kNo, "Upload consent");
}

std::string UpdateAddress() { return GlobalConfig().Text(FourCC("glob"), FourCC("updu")); }
std::string DownloadsAddress() { return GlobalConfig().Text(FourCC("glob"), FourCC("dnld")); }
std::string UploadAddress() { return GlobalConfig().Text(FourCC("glob"), FourCC("upld")); }
