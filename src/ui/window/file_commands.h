// What the File menu does, for the start screen, the command port and dropped files. Each offers to save the old scene.
#pragma once

#include <string>

class MrvI;

/// Opens a project, lists it as recent and sets the interface up for it.
bool OpenProject(MrvI& scene, const std::string& path);
/// An untitled scene of that footage; an empty path asks for it. When it can't be opened the scene is left empty.
bool NewSceneWithShot(MrvI& scene, const std::string& path = {});
/// Footage dropped on the window (or named on the command line) as a new scene's shot: the old scene's floating
/// windows close, and footage that won't open leaves a fresh untitled scene.
bool NewSceneWithDroppedShot(MrvI& scene, const std::string& path);
/// An empty scene, without a question.
void ResetToEmptyScene(MrvI& scene);
/// Brings the active object, the toolbar, the title and the views up to date after an undo or a redo.
void RefreshAfterUndo(MrvI& scene);
