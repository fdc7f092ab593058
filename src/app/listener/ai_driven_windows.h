// Which changes of the protected preferences are an AI client's: those made while one of its commands runs, and those
// that a dialog it drove writes, also when the user is the one who accepts the dialog. Main thread.
#pragma once

#include <string>

#include "core/platform/types.h"

class MrvI;

/// Notes that an AI client typed, chose or clicked in `control`: the modal dialog that holds it is the AI's until it
/// closes. Controls of the main window and of floating windows are not noted, since they stay open.
void NoteAiDriven(MrvI& scene, HWND control);

/// Installs the preferences' answer to whether the change at hand is an AI client's. Once; on the main thread.
void InstallAiChangeSource();

/// While one lives, the word that a client's reader thread runs is the client's own: a change it makes is an AI
/// client's when the client is one, and the refusals said meanwhile are kept for its answer.
class ReaderWord {
 public:
  explicit ReaderWord(bool fromAi);
  ReaderWord(const ReaderWord&) = delete;
  ~ReaderWord();
  /// One a line; empty when nothing was refused.
  const std::string& Refusals() const { return refusals_; }

 private:
  bool savedAi_;
  std::string* savedRefusals_;
  std::string refusals_;
};
