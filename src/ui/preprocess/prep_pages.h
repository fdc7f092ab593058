// The pages behind the preprocessor dialog's tabs: each a child dialog from its own template, which shows the shot's
// values at the key frame and forwards what the user does to the dialog (PrepUI::OnCommand, PrepUI::OnSpinner).
#pragma once

#include "core/platform/types.h"

class DialogTemplate;
class PrepUI;

struct PrepPageKind {
  const char* title;
  const DialogTemplate& layout;
  DLGPROC procedure;
};

/// The page of a tab; the lens-model tab's depends on the shot's lens type. A type outside 1 to 12, as only a damaged
/// file can give, gets the Classic page and an error in the log.
const PrepPageKind& PrepPageFor(const PrepUI& prep, int tab);
HWND CreatePrepPage(PrepUI& prep, const PrepPageKind& kind);
/// The dialog of a page window, or null.
PrepUI* PrepOfPage(HWND page);

/// Which of a key track's keys a right click deletes: the flags of GenKeyTrack::DeleteKeys from the modifier keys.
int KeyDeletionFlags();
