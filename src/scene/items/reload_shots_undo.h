#pragma once

class MrvI;

/// Call before and after adding, removing or reordering shots in a transaction, so that undo and redo keep the shot
/// caches in step.
void PushReloadShotsUndo(MrvI& scene, bool afterChange);
