// The notes editor, opened by MrvI::OpenNoteEditor.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Null while it is closed.
HWND NotesEditor();
/// The note that it shows: the scene's edited note, or else the first; -1 without notes.
int EditedNoteIndex(MrvI& scene);
