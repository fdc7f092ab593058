// What the preprocessor's command handlers share between their files: the questions and warnings they show, the
// undo step around a change, and the handlers of the stabiliser and lens pages that the command table lists.
#pragma once

#include <functional>
#include <string>

#include "core/platform/dialog.h"
#include "core/platform/window.h"

class PrepUI;

namespace prep_commands {

inline constexpr const char* kAskFlushNow = "Changing the output format will flush the cache immediately, proceed?";
inline constexpr const char* kAskSubsample =
    "This operation will require that the shot cache be flushed immediately, proceed?\r(To hide this popup, see the "
    "preference in the 'Image Input' section)";
inline constexpr const char* kAskDistortion =
    "Changing the distortion direction will flush the cache immediately, proceed?";
inline constexpr const char* kAskResample =
    "Enabling or disabling resampling, changing the output\rformat will flush the cache immediately, proceed?";
inline constexpr const char* kAskReloadMap =
    "This will eventually flush all frames using this colormap setting, proceed?";
inline constexpr const char* kAskReloadLens = "This will eventually flush all frames using this lens setting, proceed?";
inline constexpr const char* kAskClearDistortion =
    "Clear the distortion from the camera's lens panel,\rto avoid double-undistortion?";
inline constexpr const char* kNoPrepsetToDelete = "No prepset to delete";
inline constexpr const char* kNoPrepsetToRename = "No prepset to rename";
inline constexpr const char* kAskDeletePrepset = "Delete active prepset?";
inline constexpr const char* kBadLensFile =
    "Couldn't open this as a lens preset. Image maps must be 16-bit or floating point formats.";
inline constexpr const char* kBadColorMap = "Couldn't open this color map.";
inline constexpr const char* kColorMapNotWritten = "Couldn't write this color map file.";
inline constexpr const char* kEnterName = "Please enter a prepset name.";
inline constexpr const char* kNameTaken = "Name already exists, please enter a unique prepset name.";

std::string Message(const char* english);

/// The questions that the "noFlushMsg" preference switches off.
bool Confirm(PrepUI& prep, const char* question, UINT icon = MB_ICONEXCLAMATION);
void Warn(HWND owner, const char* english);
bool Checked(HWND page, int id);
int Selection(HWND page, int id);
/// One undo step around a change; `validate` brackets it with the records that drop stale frames.
void Step(PrepUI& prep, const char* name, const std::function<void()>& change, bool validate = false);

/// What follows a command: the preview and the views redrawn as after any change, or nothing more.
enum class Then { Redraw, Nothing };

inline bool Chosen(int code) { return code == CBN_SELCHANGE; }

// The stabiliser.
Then ChooseAxisMode(PrepUI& prep, HWND page, int id, int code);
Then AutoScale(PrepUI& prep, HWND, int, int);
Then ChooseAutoscaleAnimation(PrepUI& prep, HWND page, int id, int code);
Then GetStabTracks(PrepUI& prep, HWND, int, int);
Then ToggleResample(PrepUI& prep, HWND, int, int);
Then ClearStabTracks(PrepUI& prep, HWND, int, int);
Then SaveSequence(PrepUI& prep, HWND, int, int);
Then ImportFov(PrepUI& prep, HWND, int, int);
Then ImportLensDistortion(PrepUI& prep, HWND, int, int);
Then ApplyStabilization(PrepUI& prep, HWND, int id, int);
Then ToggleApplyEffect(PrepUI&, HWND page, int id, int);

// Lens and colour-map presets, check lines, the curve editor.
Then ChooseLensPreset(PrepUI& prep, HWND page, int id, int code);
Then ReloadLensPreset(PrepUI& prep, HWND page, int, int);
Then ChooseColorMap(PrepUI& prep, HWND page, int id, int code);
Then ReloadColorMap(PrepUI& prep, HWND page, int, int);
Then ChooseLensType(PrepUI& prep, HWND page, int id, int code);
Then ShowAnamorphicPage(PrepUI& prep, HWND page, int id, int);
Then ToggleAddCheckLine(PrepUI&, HWND page, int id, int);
Then RemoveCheckLine(PrepUI& prep, HWND, int, int);
Then OpenLens(PrepUI& prep, HWND, int, int);
Then OpenColor(PrepUI& prep, HWND, int, int);
Then WriteColorMap(PrepUI& prep, HWND, int, int);
Then PressRivada(PrepUI& prep, HWND, int, int code);

}  // namespace prep_commands
