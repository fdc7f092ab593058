// The image-list editor: adds, deletes and reorders the images of a survey shot's ".ifl" list. Each edit is written to
// the list at once and an attached shot follows it; OK keeps everything as one undo step, Cancel puts it all back.
#pragma once

#include <string>

#include "core/platform/types.h"
#include "engine/formats/ifl_reader.h"

class MrvI;

/// The list being edited, and the shot that shows it (-1: none).
struct IFLEditSession {
  MrvI& scene;
  int shot = -1;
  std::string listPath;
  IFLReader reader;
};

struct IFLUI {
  /// Edits the list behind a survey shot; refuses any other shot. True when the user pressed OK.
  static bool EditSurveyShot(MrvI& scene, int shot);
  /// `shot` is -1 to edit a list that no shot shows. True when the user pressed OK.
  static bool EditList(MrvI& scene, int shot, const std::string& listPath);
  static INT_PTR DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  /// The last entry is never deleted.
  static void DeleteSelected(HWND dialog, HWND list, IFLEditSession& session);
  /// The chosen files follow the selected entry, in the order they were chosen.
  static void AddImages(HWND dialog, HWND list, IFLEditSession& session);
};

/// File > Add Survey Shot: asks for a new list, edits it, and on OK adds a survey shot that shows it. Returns the
/// shot, or -1.
int AddSurveyShot(MrvI& scene);
