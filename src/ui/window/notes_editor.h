// The notes editor, opened by MrvI::OpenNoteEditor through the scene's windows.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Null while it is closed.
HWND NotesEditor();
/// Opens the editor on a note (an index; -1 for the note it last showed, or the first), or brings it forward.
void OpenSceneNoteEditor(MrvI& scene, int note);
/// Makes an open editor show the scene's current note again.
void UpdateSceneNotePanel();
/// The note that it shows: the scene's edited note, or else the first; -1 without notes.
int EditedNoteIndex(MrvI& scene);
