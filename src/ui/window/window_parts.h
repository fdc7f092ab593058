// What the files of the main window share among themselves.
#pragma once

class MrvI;

/// A tick of the flash timer: highlighted, then plain, then done.
void FlashTick(MrvI& scene);
/// A tick of the auto-save timer.
void AutoSaveTick(MrvI& scene);
