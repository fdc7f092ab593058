// Where the preprocessor dialog's windows go: the holder's first placement, the split between the controls, the
// gutter and the Rivada dialog, the anchoring of the controls, and the hiding of those that would collide.
#pragma once

#include <optional>

#include "core/math/rect.h"
#include "core/platform/types.h"

class PrepUI;

/// To the controls dialog: show the page of tab wParam, and mark the tab. Posted, so that a page may ask for its own
/// replacement.
inline constexpr UINT kMsgShowPrepPage = 0x8155;

/// Records where the controls dialog's anchored controls lie, once it is made.
void RecordPrepAnchors(HWND controls);
/// Re-anchors the controls after a size change, places the page and hides what would collide.
void LayOutPrepControls(PrepUI& prep, HWND controls);
/// The holder's first place: the stored one, or centred on the main window.
void PlacePrepHolder(PrepUI& prep, const std::optional<MvRect>& placement);
/// The bar between the controls dialog and the Rivada dialog.
HWND CreatePrepGutter(PrepUI& prep);

/// Whether a click in empty space of the preview makes a check line.
int PrepCreateCheckLineMode();
void SetPrepCreateCheckLineMode(int on);
