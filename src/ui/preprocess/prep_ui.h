// The image preprocessor dialog: a modal, resizable window in which one shot's preprocessor settings are edited while
// a preview shows the processed frame. Everything done while it is open is one undo unit, "Image Preprocessor", or
// is thrown away by Cancel; inside it each edit is a transaction of its own.
//
// The window holds the controls dialog (tabs, preview, frame controls and the page of the current tab) and, below a
// gutter, the Rivada curve editor when it is shown. The pages only show values and forward what the user does to
// OnSpinner and OnCommand, which write the shot.
#pragma once

#include <string>

#include "core/platform/types.h"
#include "ui/window/time_scrub.h"

class Gutter;
class MrvI;
class PrepImageView;
class Rivada;

/// Tabs of the dialog, in their order.
enum PrepTab {
  kTabRez,
  kTabFiltering,
  kTabColor,
  kTabCropping,
  kTabStabilize,
  kTabLens,
  kTabLensModel,
  kTabAdjust,
  kTabOutput,
  kTabRoi,
  kPrepTabCount
};

/// What follows a change: the preview alone, or the application's views as well.
enum PrepUpdate { kUpdateNeither, kUpdateImgPrep, kUpdateBoth };

class PrepUI : public TimeScrub {
 public:
  PrepUI(MrvI& scene, int shot);
  ~PrepUI() override;

  MrvI& scene;
  const int shot;

  HWND holder = nullptr;    ///< the outer window
  HWND controls = nullptr;  ///< the controls dialog inside it
  HWND tabs = nullptr;
  PrepImageView* view = nullptr;
  HWND page = nullptr;  ///< the current page dialog
  HWND tips = nullptr;
  HWND gutter = nullptr;
  int pageIndex = 0;
  HWND rivada = nullptr;  ///< the Rivada dialog, null while the curve editor is hidden
  Rivada* editor = nullptr;
  double gutfrac = 0.7;  ///< share of the split height given to the controls dialog
  IPoint minSize{400, 400};
  int dtype = 1;  ///< preview: 0 "Padded", 1 "Final"
  int uptype = kUpdateBoth;
  double xmargin = 0;  ///< margin shown around the preview image, as a fraction
  int show_trackers = 1;
  int makekeys = 0;  ///< edits key the current frame instead of frame 0
  int ana6_page = 0;
  int dragging = 0;  ///< the frame spinner is being dragged
  std::string pendingUndoName;
  bool hasPendingName = false;
  /// The trackers were moved through the preprocessor from the dialog (Apply to trackers), so OK doesn't carry them.
  bool trackersMoved = false;

  /// Replaces the current page by that of a tab.
  void ShowPage(int tab);
  /// Refills the prepset list and has the page and the curve editor read the shot again.
  void Refresh();
  /// Redraws the preview and the curve editor, and unless `quiet` (or while "Both" is chosen) every view.
  void UpdateView(bool quiet);
  /// Redraws everything as a finished change does: all views when "Both" is chosen or nothing is dragged.
  void RepaintAfterChange();

  struct KeyFrameAt {
    int frame = 0, field = 0;
  };
  /// Where edits key: the frame spinner's frame in keys mode, else 0; halved for the field modes with `splitFields`.
  KeyFrameAt KeyFrame(bool splitFields) const;
  /// The stabiliser's: the frame spinner's frame in keys mode, else 0, never halved.
  int RawKeyFrame() const;
  /// Where the pages read and delete keys, in keys mode or not: the frame spinner's frame, halved for the field modes.
  /// The stabiliser's values are read and deleted at `FrameSpinnerValue` itself.
  int PageKeyFrame() const;

  /// An UndoValidateShot before or after a change that makes cached frames stale.
  void PushValidateShot(bool after);
  /// A record that rebuilds the lens-model page on undo (before) or redo (after).
  void PushLensPageUndo(bool after);

  /// A spinner notification of a page or the controls dialog; `code` holds the begin, change, end, cancel bits.
  void OnSpinner(HWND page, int id, int code);
  /// A button, check box or drop-down of a page or the controls dialog.
  void OnCommand(HWND page, int id, int code);
  /// Key search of the previous-key and next-key buttons for the current page.
  bool HasKeyAt(int frame, int fieldFrame) const;
  /// Asks for a file and writes the shot's colour settings as a .cube colour map. False when it couldn't be written.
  bool WriteCubeColorMap();
  /// 0 hides the curve editor, 1 shows it and lays the window out, 2 makes it for the caller to place.
  void ShowRivada(int mode);
  /// Lays the holder out: controls, gutter and curve editor.
  void LayOutSplit();
  /// While the gutter is dragged the controls' share of the height follows the mouse, 0 to 1, and the holder is laid
  /// out again; once it is let go everything is repainted.
  void ConnectGutterDragging(Gutter& gutter);
  void ConnectGutterDragged(Gutter& gutter);
  void PlacePage();

  void GoToFrame(int frame);
  int FrameSpinnerValue() const;

  int CurrentFrame() const override;
  void SetCurrentFrame(int frame) override;
  void FrameChanged() override;

 private:
  friend class PrepUIAccess;
  /// A frame split into the shot's fields when both are shown as frames: half the frame, and which field.
  KeyFrameAt FieldsOf(int frame) const;
};

/// Runs the dialog for a shot and returns when it closes: 1 for OK, 0 for Cancel. With `fixAspect`, OK rescales the
/// roto splines when the shot's aspect changed.
int ShowImagePreprocessor(MrvI& scene, HWND owner, int shot, bool fixAspect);

/// The running dialog, or null.
PrepUI* OpenPrepUI();
/// Rebuilds the running dialog's lens-model page when the dialog edits this scene and shows that page.
void RebuildLensPage(const MrvI& scene);
/// A record that rebuilds the running dialog's lens-model page on undo (before) or redo (after), since the lens kind
/// may change with them; after the change it rebuilds the page at once.
void PushLensPageRebuild(MrvI& scene, bool after);
/// The controls dialog of the running dialog, when it edits this scene; else null.
HWND PrepDialogWindow(const MrvI& scene);

/// The window procedures of the pages, for the page table.
INT_PTR RezPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR FilteringPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR ColorPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CroppingPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR StabilizePageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR AdjustPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR OutputPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR RoiPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR LensPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR ClassicLensPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR Rad4LensPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR ModernLensPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR Ana6LensPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR Ana6MLensPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR FishLensPageProc(HWND, UINT, WPARAM, LPARAM);

/// Registers the colour-curve view's class "Rivada", then the preview's "PrepView"; again changes nothing.
void RegisterPreprocessorViewClasses();
