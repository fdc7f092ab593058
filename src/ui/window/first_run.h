// What the program asks once: the end-user agreement, the first-run choices, and the consent to uploads.
#pragma once

#include <string>

#include "core/base/signaller.h"

class MrvI;

/// True when this build's agreement was accepted here before or now, or when no agreement document is installed.
bool ConfirmEndUserAgreement();
/// On the first run with a new user folder: the crash-report and update choices, the language and the Python
/// executable.
class FirstRunPanel : public Signaller {
 public:
  /// Sent once the panel stored its choices, which the program's cached settings may have to follow.
  static void prefMayHaveChanged() {}
  /// Shows the panel; the choices are stored as the preference step "First run panel default prefs set".
  void Run();
};
/// On the first run: offers the user presets of the newest older installation, and imports them when the user agrees.
/// True when they were imported.
bool ImportOlderSettings();
/// Whether the first-run panel stores this text as the Python executable: empty for none, a path, or a name found along
/// PATH, of a Python that is recent enough.
bool IsAcceptedPythonSetting(const std::string& text);
/// Where update checks and uploads would go: empty unless the developer configuration names one.
std::string UpdateAddress();
/// The page that offers new builds: empty unless the developer configuration names one.
std::string DownloadsAddress();
/// The maker's web pages by number: 0 home page, 1 technical support, 2 tutorials, 3 discussion forum, 4 downloads.
/// Empty unless the developer configuration names it.
std::string SupportPageAddress(int page);
/// Opens that page in the default browser, the dialog parent disabled meanwhile; a page without an address opens
/// nothing.
void OpenSupportPage(int page);
/// The page of the maker's messages: empty unless the developer configuration names one.
std::string MessagesAddress();
std::string UploadAddress();
