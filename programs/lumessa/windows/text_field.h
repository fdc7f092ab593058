// The assistant's one-line text field, window class "REdit". It wraps a platform "EDIT" control that fills it, keeps
// a committed copy of the text, and tells its parent each time that copy changes: while the user types, when the
// field loses the focus, and on Return. Tab and Shift+Tab move the focus to the next or previous tab stop of the
// parent; into the inner control when that stop is another text field. Interface thread only.
#pragma once

#include "core/platform/types.h"

namespace lumessa {

inline constexpr char kTextFieldClass[] = "REdit";

/// Style bits of the field that choose the inner control's alignment and echo; with neither alignment bit the text
/// is right-aligned.
inline constexpr DWORD kFieldLeft = 0x1, kFieldCenter = 0x2, kFieldPassword = 0x4;

/// To the parent: the committed text changed. wParam the field's control id, lParam the field.
inline constexpr UINT kMsgFieldChanged = 1471;
/// To the field: commit what is typed, as Return does.
inline constexpr UINT kMsgFieldCommit = 1472;
/// To the field: move the keyboard focus to the window in lParam.
inline constexpr UINT kMsgFieldFocus = 1844;
/// To the field: set the text from lParam (a char*) and tell the parent.
inline constexpr UINT kMsgFieldSetAndNotify = 3860;

/// Registers the class; doing so again replaces the procedure with the same one.
void RegisterTextFieldClass();

LRESULT REditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT REditFieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace lumessa
