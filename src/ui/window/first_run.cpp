/*
 * Asks the start-up questions and looks up the web addresses that the configuration names. The
 * agreement check compares a small text file in the application folder with the current version
 * text and opens a modal window only when they differ. The first-run panel shows its texts in the
 * language being picked, and its choices reach the preferences only after OK, in one preset
 * transaction followed by a signal. Importing older settings runs its own transaction, then
 * flushes undo and saves the user presets. The address functions read one block of the global
 * configuration, and opening a page goes through them.
 */
#include "ui/window/first_run.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "core/base/config.h"
#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/base/version.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/common_dialogs.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "script/driver/python_search.h"
#include "ui/window/language_dialog.h"
#include "ui/window/main_window.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/layout/grid_layout.h"

namespace {

constexpr char kAgreementFile[] = "Product License Agreement.html", kAcceptedFile[] = "agreement_accepted.txt";
// Kept as an integer in the upload consent preference. Any value but 1 leaves the box unchecked,
// and OK then writes 0 or 1, so -1 doesn't outlast an accepted panel.
enum Answer { kAsk = -1, kNo = 0, kYes = 1 };

// A file that can't be opened gives an empty string. ConfirmEndUserAgreement relies on this when
// nothing has been accepted yet.
std::string ReadWhole(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

/// The document's text without its markup.
std::string PlainText(const std::string& html) {
  // Line-breaking tags must become newlines before the next step drops the remaining tags:
  // "<p>One</p><p>Two" turns into a newline, One, two newlines and Two.
  std::string text = std::regex_replace(html, std::regex("<(br|p|/p|li|h[1-6])[^>]*>", std::regex::icase), "\n");
  text = std::regex_replace(text, std::regex("<[^>]*>"), "");
  // Entities are decoded after the tags are gone, so that "&lt;b&gt;" stays in the text as "<b>"
  // instead of being removed as a tag.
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

constexpr char kIntroText[] = "A few choices before you start. Each can be changed later in Edit Preferences.",
               kReportsText[] = "Send crash reports and usage statistics, when an address for them is set",
               kUpdatesText[] = "Check for updates, when an address for them is set", kOkText[] = "OK";
// The panel's texts, listed for the tooltip languages so that it can show them in the language being chosen.
const TipTable kFirstRunTexts{kIntroText, kReportsText, kUpdatesText, kOkText};

// Collects the choices without storing them; Run reads the public controls afterwards. `languages`
// and the entries of the box run in parallel, so one index serves both, and entry 0 stands for
// English.
class FirstRunWindow : public ModalWindow {
 public:
  FirstRunWindow() : ModalWindow("Welcome to Moravelle") {
    auto* grid = InstallGridLayout(this);
    languages = ListInterfaceLanguages();
    std::vector<std::string> shown;
    for (const std::string& name : languages) shown.push_back(LanguageDisplayName(name));
    language = Add<Boxer>(shown);
    grid->AddField("Language", language);
    intro = Add<Label>(kIntroText);
    grid->AddRow({intro});
    reports = Add<CheckBox>(kReportsText);
    reports->SetChecked(PrefInt(Pref::uploadConsent) == kYes);
    grid->AddRow({reports});
    updates = Add<CheckBox>(kUpdatesText);
    // Any positive value shows as checked. Run writes 2 for a checked box and 0 for a clear one,
    // so a stored 1 becomes 2 on OK.
    updates->SetChecked(PrefInt(Pref::checkUpdates) > 0);
    grid->AddRow({updates});
    python = Add<Editor>();
    // A usable interpreter found on this machine is offered in place of the stored setting.
    std::string found;
    python->SetText(FindPythonExecutables(found, false) == PythonFound::Other ? found : PrefText(Pref::pythonExec));
    grid->AddField("Python executable", python);
    ok = Add<PushButton>(kOkText);
    ok->OnClick([this] { Accept(); });
    grid->AddButtons({ok});
    defaultButton = ok;
    // Start from the language already chosen, else the one the system suggests.
    const std::string chosen = PrefText(Pref::ttlanguage);
    const std::string start = chosen.empty() ? SuggestedLanguageName() : chosen;
    // Entry 0 stays when no name matches, so the loop can start at 1. With English, French and
    // German listed, "german" gives entry 2.
    int entry = 0;
    for (size_t index = 1; index < languages.size(); ++index)
      if (!start.empty() && EqualsNoCase(languages[index], start)) entry = int(index);
    language->SetTexts(shown, entry);
    // ShowIn writes to four controls, the button included, so it can run only once they all exist.
    ShowIn(entry);
    language->OnChange([this](int) { ShowIn(language->current); });
  }

  /// The English name of the chosen language; empty for English.
  std::string ChosenLanguage() const {
    // No selection, a negative index, also gives an empty string. Run tells it from English by
    // testing the index itself.
    const int index = language->current;
    return index > 0 && index < int(languages.size()) ? languages[index] : "";
  }

  Boxer* language = nullptr;
  CheckBox *reports = nullptr, *updates = nullptr;
  Editor* python = nullptr;

 private:
  void ShowIn(int index) {
    const std::unique_ptr<LanguageTable> preview =
        index > 0 && index < int(languages.size()) ? LoadLanguagePreview(languages[index]) : nullptr;
    intro->SetText(kFirstRunTexts.LookupIn(kIntroText, preview.get()));
    reports->SetText(kFirstRunTexts.LookupIn(kReportsText, preview.get()));
    updates->SetText(kFirstRunTexts.LookupIn(kUpdatesText, preview.get()));
    ok->SetText(kFirstRunTexts.LookupIn(kOkText, preview.get()));
  }

  std::vector<std::string> languages;
  Label* intro = nullptr;
  PushButton* ok = nullptr;
};

}  // namespace

bool ConfirmEndUserAgreement() {
  const std::string document = BundleParentFolder() + "/" + kAgreementFile;
  if (!FileExists(document)) return true;
  const std::string accepted = ApplicationFolder() + "/" + kAcceptedFile;
  // The comparison is exact, so the version is written below without a line end. A file left by
  // another version differs, and the agreement is shown again.
  if (ReadWhole(accepted) == kVersionText) return true;
  AgreementWindow window(PlainText(ReadWhole(document)));
  // The window object lives on the stack and its `accepted` flag is read after Exec, so closing
  // must not delete it.
  window.deleteWithWindow = false;
  window.Exec();
  if (!window.accepted) return false;
  std::ofstream(accepted, std::ios::trunc) << kVersionText;
  return true;
}

bool IsAcceptedPythonSetting(const std::string& text) {
  // A name without a folder, such as the shipped "python3", is looked for along PATH.
  std::string found = text;
  // The search takes a string that it may write to, hence the copy of the argument. Empty text is
  // accepted without a search.
  return text.empty() || FindPythonExecutables(found, true) == PythonFound::Configured;
}

void FirstRunPanel::Run() {
  FirstRunWindow window;
  window.deleteWithWindow = false;
  window.Exec();
  // Leaving the panel without OK stores nothing and sends no signal.
  if (!window.accepted) return;
  PresetTransaction transaction;
  const WFPrefs prefs;
  prefs.SetInt(Pref::uploadConsent, window.reports->IsChecked() ? kYes : kNo);
  prefs.SetInt(Pref::checkUpdates, window.updates->IsChecked() ? 2 : 0);
  if (window.language->current >= 0) prefs.SetString(Pref::ttlanguage, window.ChosenLanguage());
  const std::string python = window.python->GetText();
  // A rejected path costs only itself: the other choices are still stored, and the earlier Python
  // setting stays.
  if (IsAcceptedPythonSetting(python)) {
    prefs.SetString(Pref::pythonExec, python);
  } else {
    MessageBox(nullptr,
               "The path entered is not a usable Python executable, and hasn't been stored. It must be Python version "
               "3.10 or later.",
               "Moravelle", MB_ICONEXCLAMATION);
  }
  // Whoever has been through the panel navigates the 3-D views the Maya way, and is not asked at the first press.
  prefs.SetInt(Pref::mayaNav, 1);
  transaction.Accept("First run panel default prefs set");
  // Sent after the transaction is accepted, so that a listener reads the new values.
  Emit(&FirstRunPanel::prefMayHaveChanged);
}

bool ImportOlderSettings() {
  std::string found;
  // The first folder in the list that holds a preset file wins; the ones after it aren't looked
  // at.
  for (const std::string& folder : OlderApplicationFolders()) {
    if (FileExists(MakePath(folder, "user_presets", "json"))) {
      found = folder;
      break;
    }
  }
  if (found.empty()) return false;
  const std::string question =
      "Settings of an older installation of Moravelle are in \"" + found + "\".\r\rImport them?";
  if (MessageBox(nullptr, question.c_str(), "Moravelle", MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  std::string error;
  bool imported = false;
  {
    // The inner block ends the transaction before the undo history is flushed below.
    PresetTransaction transaction;
    imported = PresetStore().ImportUserPresets(found, error);
    if (imported) transaction.Accept("Import older settings");
  }
  // The imported settings replace the user's, so nothing before them can be undone.
  if (imported) PresetStore().FlushUndo();
  if (!imported) {
    LogError("Importing older settings: " + error);
    MessageBox(nullptr, ("The older settings couldn't be imported: " + error).c_str(), "Moravelle", MB_ICONEXCLAMATION);
    return false;
  }
  // A failed save is only logged. The presets have been imported by then, so the result is still
  // true.
  if (!PresetStore().SaveSource(WFSRC_USER, error)) LogError("User presets: " + error);
  return true;
}

std::string UpdateAddress() { return GlobalConfig().Text(FourCC("glob"), FourCC("updu")); }
std::string DownloadsAddress() { return GlobalConfig().Text(FourCC("glob"), FourCC("dnld")); }

std::string SupportPageAddress(int page) {
  static constexpr std::string_view kKeys[] = {"home", "supp", "tuts", "frum", "dnld"};
  // `page` indexes the table above: 2 reads "tuts", while -1 and 5 fall outside its five entries.
  if (page < 0 || page >= int(std::size(kKeys))) return "";
  return GlobalConfig().Text(FourCC("glob"), FourCC(kKeys[page]));
}

void OpenSupportPage(int page) {
  const std::string address = SupportPageAddress(page);
  // An empty address fails this test too, so a page that isn't configured opens nothing.
  if (!address.starts_with("http://") && !address.starts_with("https://")) return;
  const HWND parent = GetDialogParent();
  // EnableWindow returns whether the window was disabled before. A parent that already was, say
  // under a modal dialog, therefore stays disabled at the end.
  const bool wasDisabled = parent && EnableWindow(parent, false);
  OpenWithDefaultApp(address);
  if (parent && !wasDisabled) EnableWindow(parent, true);
}
std::string MessagesAddress() { return GlobalConfig().Text(FourCC("glob"), FourCC("msgs")); }
std::string UploadAddress() { return GlobalConfig().Text(FourCC("glob"), FourCC("upld")); }
