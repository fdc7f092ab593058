// What the files of the main window share among themselves.
#pragma once

class MrvI;

/// A tick of the flash timer: highlighted, then plain, then done.
void FlashTick(MrvI& scene);
/// A tick of the auto-save timer.
void AutoSaveTick(MrvI& scene);
/// The user's own Save: auto-save's question, while it is unanswered, comes now rather than from the timer in the
/// middle of later work. The save goes on whatever the answer.
void SettleAutoSaveQuestion(MrvI& scene);
