/*
 * Turns a document number into a path and opens it. DocumentationPath picks the folder and the
 * user manual's fallback, and OpenOrShow tries the ways of showing a path in turn: the system's
 * application, the program's own text window, then a message.
 */
#include "ui/window/documentation.h"

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/platform/common_dialogs.h"
#include "ui/window/document_window.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"

namespace {

constexpr const char* kDocumentationFiles[] = {
    "MoravelleUM.pdf",          "TesselManual.pdf",      "PhaseRef.pdf",         "Product License Agreement.html",
    "PlanarTrackingManual.pdf", "MvPyManual.pdf",        "ChangeList.html",      "LumessaManual.pdf",
    "GeoHTracking.pdf",         "CameraCalibration.pdf", "AnamorphicsGuide.pdf", "UsingAIs.pdf"};
// These are positions in kDocumentationFiles, so reordering that list means changing them too.
constexpr int kLicense = 3, kUserManual = 0;
// The user manual stands in the installation as the text of the user guide where its PDF is not installed.
constexpr char kUserGuide[] = "user-guide.md";

}  // namespace

std::span<const char* const> DocumentationFiles() { return kDocumentationFiles; }

std::string DocumentationPath(int document) {
  if (document < 0 || document >= int(std::size(kDocumentationFiles))) return {};
  const std::string name = kDocumentationFiles[document];
  if (name.starts_with('/')) return name;
  const std::string path = SupportFolder() + (document == kLicense ? "/" : "/Documentation/") + name;
  // Only document 0 has a substitute. With neither the PDF nor the guide present, the PDF's path
  // is still returned, and OpenOrShow drops it at its existence check.
  if (document == kUserManual && !FileExists(path)) {
    if (std::string guide = SupportFolder() + "/Documentation/" + kUserGuide; FileExists(guide)) return guide;
  }
  return path;
}

void OpenDocumentation(int document) { OpenOrShow(DocumentationPath(document)); }

void OpenOrShow(const std::string& path) {
  if (!FileExists(path) && !IsDirectory(path)) return;
  if (OpenWithDefaultApp(path)) return;
  // A text file that can't be shown falls through to the message as well.
  if (IsShownAsText(path) && ShowDocumentWindow(path)) return;
  // The message has no owner window while there is no scene.
  const HWND main = AppScene() ? MainWindowOf(*AppScene()) : nullptr;
  MessageBox(main, "No program on this system opens \"" + path + "\".", "Moravelle", MB_OK | MB_ICONEXCLAMATION);
}
