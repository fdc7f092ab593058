// The notes editor is not built yet: opening it does nothing. Whoever builds it deletes this file.
#include "scene/items/mrvi.h"

void MrvI::OpenNoteEditor(int) {}
void MrvI::UpdateNotePanel() {}
