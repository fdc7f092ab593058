#include "ui/window/documentation.h"

#include "core/base/folders.h"
#include "ui/window/main_window.h"

namespace {

constexpr const char* kDocumentationFiles[] = {
    "MoravelleUM.pdf",          "TesselManual.pdf",      "PhaseRef.pdf",         "Product License Agreement.html",
    "PlanarTrackingManual.pdf", "MvPyManual.pdf",        "ChangeList.html",      "LumessaManual.pdf",
    "GeoHTracking.pdf",         "CameraCalibration.pdf", "AnamorphicsGuide.pdf", "UsingAIs.pdf"};
constexpr int kLicense = 3;

}  // namespace

std::span<const char* const> DocumentationFiles() { return kDocumentationFiles; }

std::string DocumentationPath(int document) {
  if (document < 0 || document >= int(std::size(kDocumentationFiles))) return {};
  const std::string name = kDocumentationFiles[document];
  if (name.starts_with('/')) return name;
  return SupportFolder() + (document == kLicense ? "/" : "/Documentation/") + name;
}

void OpenDocumentation(int document) { OpenWithDefaultApp(DocumentationPath(document)); }
