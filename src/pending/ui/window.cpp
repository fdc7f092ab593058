#include "scene/items/mrvi.h"
#include "ui/window/remap_files_dialog.h"

// Without a main window there is nothing to refresh.
void MrvI::RedrawAll(int) {}
void MrvI::FlushGLCaches() {}
void MrvI::BroadcastPanelRefresh() {}
void MrvI::ShowCurrentFrame() {}
void MrvI::ShowActiveObject() {}

// Missing files stay missing.
bool RunRemapFilesDialog(std::vector<MissingFile>&, const std::string&) { return true; }
