// The View, Track, Window and playback commands that the main window carries out itself.

#include "scene/items/mrvi.h"
#include "ui/window/menus/built_in_commands.h"

void RegisterViewCommands() {}
void RegisterTrackOptions() {}
void RegisterWindowCommands() {}
void RegisterPlaybackCommands() {}
