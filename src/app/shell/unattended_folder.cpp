#include <string>

#include "app/shell/application.h"
#include "core/base/folders.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/secure_prefs.h"
#include "core/prefs/wf_prefs.h"

namespace {

constexpr int kUploadConsentNo = 0;
constexpr int kPythonAndAssistant = 1;  // "Only Python scripts and Lumessa"
constexpr int kAlsoAis = 2;

}  // namespace

void PrepareUnattendedUserFolder(bool admitAis) {
  SetUpAppFolders();
  WFPresetStore& store = CreatePresetStore(MainDisplayTraits());
  const WFPrefs prefs;
  {
    PresetTransaction transaction;
    prefs.SetInt(Pref::askAboutLanguage, 0);
    prefs.SetInt(Pref::uploadConsent, kUploadConsentNo);
    // The perspective view's first left press would ask whether Maya-style navigation is wanted.
    prefs.SetInt(Pref::mayaNav, 0);
    // Undecided, auto-save would ask at its first due save, with no one there to answer.
    prefs.SetInt(Pref::autosaveEnable, 0);
    SecurePrefs permissions(prefs);
    if (!permissions.Verify()) permissions = SecurePrefs();
    permissions.values[0] = admitAis ? kAlsoAis : kPythonAndAssistant;
    permissions.Write(prefs, true);
    transaction.Accept("Prepare unattended user folder");
  }
  // Saved presets are what tells the next start that this is no first run.
  std::string error;
  if (!store.SaveSource(WFSRC_USER, error)) throw std::runtime_error("Couldn't save the user's presets: " + error);
  DestroyPresetStore();
}
