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
/// Imports a mesh file as one undo step; a failure shows `failure`, the caller's own wording.
void ImportMeshFile(MrvI& scene, const std::string& path, const std::string& failure);
/// A project is opened, and anything else becomes the shot of a new scene.
void OpenDroppedFile(MrvI& scene, const std::string& path);

// Check-marked items that show and change one setting.
Command ToggleBits(int id, int InterfaceState::*setting, int bits = 1);
Command ToggleFlag(int id, bool InterfaceState::*setting);
Command ChooseValue(int id, int InterfaceState::*setting, int value);
Command TogglePref(int id, PrefId pref);
