// The Help menu of the test main window and its About box.

#include "core/base/build_time.h"
#include "core/base/folders.h"
#include "ui/gallery/test_main_window.h"
#include "ui/window/documentation.h"
#include "ui/window/first_run.h"
#include "ui/window/main_window.h"
#include "ui/window/update_check.h"
#include "widgets/dialogs/message.h"

// The rows stand in menu order, while the leading number is what OpenDocumentation receives: the
// second entry opens document 4. Moving a row therefore changes its place in the menu but not what
// it opens.
const TestHelpDocument kTestHelpDocuments[11] = {
    {0, "User Manual PDF", "OpenUserManual"},
    {4, "Planar tracking PDF", "OpenPlanarTrackingManual"},
    {8, "Geometric hierarchy tracking PDF", "OpenGeometricHierarchyManual"},
    {10, "Anamorphic shots guide PDF", "OpenAnamorphicsManual"},
    {9, "Camera calibration PDF", "OpenCameraCalibrationManual"},
    {2, "Phase PDF", "OpenPhaseManual"},
    {7, "Lumessa PDF", "OpenLumessaManual"},
    {1, "Tessel PDF", "OpenTesselManual"},
    {5, "MvPy Python PDF", "OpenPythonManual"},
    {6, "Recent change list", "OpenChangeList"},
    {3, "License agreement", "OpenLicense"},
};

MenuItems TestMainWindow::BuildHelpMenuPDFItems() const {
  MenuItems items;
  // Each action captures its own copy of the row number, because it runs after this loop has
  // ended. The table has static storage, so the row can still be read then.
  for (unsigned char row = 0; row < std::size(kTestHelpDocuments); ++row)
    items.emplace_back(kTestHelpDocuments[row].text, [row] {
      WriteTestUsageRecord("Event", {}, kTestHelpDocuments[row].usageType);
      OpenDocumentation(kTestHelpDocuments[row].document);
    });
  return items;
}

MenuItems TestMainWindow::BuildHelpMenu() {
  MenuItems items = BuildHelpMenuPDFItems();
  // An item without text separates the documents from the entries below; further ones set off the
  // update check and the About box.
  items.emplace_back();
  items.emplace_back("Release notes", [this] {
    WriteTestUsageRecord("Event", {}, "ReadMessages");
    ShowUpdateMessages(UpdateChecker::Instance(), window);
  });
  items.emplace_back("Discussion forum", [] { OpenSupportPage(3); });
  items.emplace_back("View logs", [] {});
  items.emplace_back("Tech support", [] { OpenSupportPage(1); });
  items.emplace_back("Tutorials", [] { OpenSupportPage(2); });
  items.emplace_back("Quillon home", [] { OpenSupportPage(0); });
  items.emplace_back();
  items.emplace_back("Check for updates", [this] { CheckForUpdates(UpdateChecker::Instance(), window, true); });
  items.emplace_back();
  items.emplace_back("About", [this] { OnAbout(); });
  return items;
}

// Pieces without a + between them are adjacent literals, which the compiler joins before the
// additions run. The list of libraries holds no '\r' until its end, so it stays one line of the
// text however it is split here.
std::string TestAboutText() {
  return GetVersionText() + "\rCompiled " + BuildDateText() + " (" + SourceRevisionText() + ").\r\r" +
         "www.quillon.example  support@quillon.example\r" + "Created by the Quillon team\r\r" +
         "Partly based on the following:\r" +
         "Alembic SDK, Copyright Lucasfilm and Sony Pictures Imageworks; Boost; DNG and XMP SDKs, Copyright Adobe; "
         "FBX SDK, Copyright Autodesk; the Independent JPEG Group's software; OpenEXR SDK, Copyright Academy "
         "Software Foundation; PNG; RED SDK; Tensorflow, Copyright Google; TIFF, Copyright Sam Leffler and Silicon "
         "Graphics; ZLIB, Copyright Jean-loup Gailly and Mark Adler.\r" +
         "Interface icons from the Quillon icon set, www.quillon.example/icons\r\r" + "Thanks to all contributors!";
}

// The text is put together afresh for each showing.
void TestMainWindow::OnAbout() { ShowMessage(MessageIconKind::Logo, "About", TestAboutText()); }
