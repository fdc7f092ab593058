/*
 * Threads queue coded lines under a lock, and the wake callback runs only when no lines are queued
 * and no wake is pending, so one drain serves a burst. Taking the last line, or clearing, resets
 * the pending wake so that later output can wake the window again. The print functions reach their
 * queues through atomic pointers and drop the text while none is set.
 */
#include "programs/lumessa/shell/console_lines.h"

#include <cstdarg>
#include <cstdio>

namespace lumessa {

void ConsoleLines::Append(const char* text, uint32_t code) {
  // A null text is kept as no text at all, distinct from an empty one.
  ConsoleLine line{code, text ? std::optional<std::string>(text) : std::nullopt};
  bool wake = false;
  {
    std::lock_guard guard(lock_);
    wake = lines_.empty() && flag_ == 0 && !wakePending_;
    if (wake) wakePending_ = true;
    lines_.push_back(std::move(line));
  }
  // Called after the lock is released: a callback that used this list would otherwise block on the
  // mutex its own thread holds.
  if (wake && wake_) wake_();
}

void ConsoleLines::SetFlag() {
  bool wake = false;
  {
    std::lock_guard guard(lock_);
    // Tested before the flag is set, so a second call before the drain wakes nobody.
    wake = lines_.empty() && flag_ == 0 && !wakePending_;
    if (wake) wakePending_ = true;
    flag_ = 1;
  }
  if (wake && wake_) wake_();
}

void ConsoleLines::Wake() {
  bool wake = false;
  {
    std::lock_guard guard(lock_);
    wake = !wakePending_ && lines_.empty();
    wakePending_ = true;
  }
  if (wake && wake_) wake_();
}

std::optional<ConsoleLine> ConsoleLines::Take(int* flag) {
  std::lock_guard guard(lock_);
  // A taker that doesn't ask for the flag leaves it for the drain that does.
  if (flag) {
    *flag = flag_;
    flag_ = 0;
  }
  if (lines_.empty()) {
    wakePending_ = false;
    return std::nullopt;
  }
  ConsoleLine line = std::move(lines_.front());
  lines_.pop_front();
  if (lines_.empty()) wakePending_ = false;
  return line;
}

std::deque<ConsoleLine> ConsoleLines::TakeAll(int* flag) {
  std::lock_guard guard(lock_);
  std::deque<ConsoleLine> taken;
  taken.swap(lines_);
  if (flag) *flag = flag_;
  flag_ = 0;
  wakePending_ = false;
  return taken;
}

void ConsoleLines::Clear() {
  std::lock_guard guard(lock_);
  lines_.clear();
  flag_ = 0;
  wakePending_ = false;
}

namespace {

std::atomic<ConsoleLines*> consoleList = nullptr;
std::atomic<ConsoleLines*> speechQueue = nullptr;
std::atomic<ConsoleLines*> chatQueue = nullptr;
constexpr size_t kLongestLine = 8190;
// Text without a newline waits here for the next ConsolePrintf: "a" and then "b\n" make the one
// line "ab".
std::string pendingLine;
int linesPrinted = 0;

void EndLine(ConsoleLines& list) {
  list.Append(pendingLine.c_str(), kLineShow);
  pendingLine.clear();
  ++linesPrinted;
}

}  // namespace

void SetConsoleLineList(ConsoleLines* lines) { consoleList = lines; }
ConsoleLines* ConsoleLineList() { return consoleList; }
void SetChatOutputQueue(ConsoleLines* lines) { chatQueue = lines; }
ConsoleLines* ChatOutputQueue() { return chatQueue; }
void SetSpeechQueue(ConsoleLines* lines) { speechQueue = lines; }
ConsoleLines* SpeechQueue() { return speechQueue; }
int ConsoleLinesPrinted() { return linesPrinted; }

void ConsoleWake() {
  if (ConsoleLines* list = consoleList) list->Wake();
}

void ConsolePrintf(const char* format, ...) {
  ConsoleLines* list = consoleList;
  if (!list) return;
  char buffer[8192];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);  // longer texts are cut
  va_end(arguments);
  for (const char* c = buffer; *c; ++c) {
    if (*c == '\n') {
      EndLine(*list);
    } else if (*c == '\t') {
      // At 3 characters a tab adds 5 spaces, at 8 it adds 8. The count is fixed before the loop,
      // so a line that fills up midway carries the remaining spaces into the next one.
      const size_t spaces = 8 - pendingLine.size() % 8;
      for (size_t i = 0; i < spaces; ++i) {
        if (pendingLine.size() >= kLongestLine) EndLine(*list);
        pendingLine += ' ';
      }
    } else if (*c == '\f') {
      list->SetFlag();
    } else {
      if (pendingLine.size() >= kLongestLine) EndLine(*list);
      pendingLine += *c;
    }
  }
}

void ConsolePrint(const std::string& text) {
  ConsoleLines* list = chatQueue;
  if (!list) return;
  // "a\n\nb\n" gives "a", an empty line and "b"; an empty text still gives one empty line.
  std::string_view rest = text;
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  for (;;) {
    const size_t end = rest.find('\n');
    list->Append(std::string(rest.substr(0, end)).c_str(), kLineShow);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace lumessa
