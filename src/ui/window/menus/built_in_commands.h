// The commands that the main window carries out itself.
#pragma once

#include "core/prefs/pref_id.h"
#include "ui/window/commands.h"

struct InterfaceState;

void RegisterFileCommands();
void RegisterEditCommands();
void RegisterViewCommands();
void RegisterTrackOptions();
void RegisterWindowCommands();
void RegisterPlaybackCommands();
void RegisterHelpCommands();

void ShowUndoRedoMenu(MrvI& scene, bool redo);
/// How many items the undo menu's commands and the redo menu's have, from kUndoStepCommands on.
inline constexpr int kUndoMenuItems = 50;
/// Item i of the undo menu (command 51400 + i) or of the redo menu (51450 + i): undoes or redoes the steps the menu's
/// step table gives for it (i itself past the table's end), then shows the scene as it is.
void UndoRedoFromMenu(MrvI& scene, int id);
/// Imports a mesh file as one undo step; a failure shows `failure`, the caller's own wording.
void ImportMeshFile(MrvI& scene, const std::string& path, const std::string& failure);
/// A project is opened, and anything else becomes the shot of a new scene.
void OpenDroppedFile(MrvI& scene, const std::string& path);

// Check-marked items that show and change one setting.
Command ToggleBits(int id, int InterfaceState::*setting, int bits = 1);
Command ToggleFlag(int id, bool InterfaceState::*setting);
Command ChooseValue(int id, int InterfaceState::*setting, int value);
Command TogglePref(int id, PrefId pref);
