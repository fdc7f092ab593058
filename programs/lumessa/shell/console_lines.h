// Coded text lines handed from any thread to a window on the main thread, and `ConsolePrintf`, the assistant's
// printf-style diagnostic output into the console window's line list. Output printed while no console line list
// exists is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/strings.h"

namespace lumessa {

/// What the receiving window does with a line.
enum ConsoleLineCode : uint32_t {
  kLineShow = 1,
  kLineMinimize = 2,
  kLineRestore = 3,
  kLineEndProgram = 4,  // end the application loop: the program shuts down
  kLineSetInput = 6,    // put the text into the input line, selected (empty clears it)
  kLineFocusInput = 7,
  kLineSpeak = 10,        // the speech queue
  kLinePlaceWindow = 11,  // "%d,%d,%d,%d,%d": left, top, right, bottom, state
};

struct ConsoleLine {
  uint32_t code = 0;
  std::optional<std::string> text;
};

class ConsoleLines {
 public:
  /// `wake` is called (outside the lock) when the queue becomes non-empty while its flag is clear; the window posts
  /// itself a message there and drains on its own thread.
  explicit ConsoleLines(std::function<void()> wake) : wake_(std::move(wake)) {}
  ConsoleLines(const ConsoleLines&) = delete;

  void Append(const char* text, uint32_t code);
  /// Marks the queue as due for a drain (the console: scroll to the end after it), waking as `Append` does.
  void SetFlag();
  /// The oldest line, or nothing; `flag`, when given, gets the flag, which is then cleared.
  std::optional<ConsoleLine> Take(int* flag = nullptr);
  /// Takes every line at once; `flag` gets the flag, which is cleared.
  std::deque<ConsoleLine> TakeAll(int* flag = nullptr);
  void Clear();
  /// Asks the window to show new output: wakes it unless a drain is already due.
  void Wake();

 private:
  std::function<void()> wake_;
  std::mutex lock_;
  std::deque<ConsoleLine> lines_;
  int flag_ = 0;
  bool wakePending_ = false;
};

/// The console window's line list: the window sets it while it exists and clears it before it goes.
void SetConsoleLineList(ConsoleLines* lines);
ConsoleLines* ConsoleLineList();
/// The chat window's output queue: transcript lines and the window requests of `ConsoleLineCode`, while a window
/// serves them. The console's line list can be the same queue, as in a shell without windows.
void SetChatOutputQueue(ConsoleLines* lines);
ConsoleLines* ChatOutputQueue();
/// The speech queue, while the console window exists.
void SetSpeechQueue(ConsoleLines* lines);
ConsoleLines* SpeechQueue();

/// Formats (up to 8191 characters) and appends to the console's pending line; a newline ends a line, a tab advances
/// to the next multiple of 8, a form feed sets the list's flag. Engine thread only.
void ConsolePrintf(const char* format, ...) MV_PRINTF(1, 2);
/// Each piece between newlines as one transcript line of the chat output queue (a final newline is dropped first).
void ConsolePrint(const std::string& text);
/// Lines ended by `ConsolePrintf` so far.
int ConsoleLinesPrinted();
/// Wakes the console window to show new output.
void ConsoleWake();

}  // namespace lumessa
