// The engine's one input queue. Every other thread only posts; the engine thread takes one event at a time. Idle ticks
// coalesce: however many fall due while the engine is busy, it gets at most one, after every queued event.
//
// The queue takes every event posted to it: a typed line, the console's "exit" or a timer's end is never lost. Only a
// closed queue (the engine is shutting down) refuses a post.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumessa {

/// The event codes that the engine handles.
enum EventType : int32_t {
  kEventWindowOpened = 4,
  kEventWindowClosed = 5,
  kEventMoved = 7,
  kEventSolveRequested = 13,
  kEventConsolePlace = 15,
  kEventControl = 36,
  kEventMenu = 37,
  kEventInput = 41,  // a typed line
  kEventTick = 42,   // the idle tick; made by `EventQueue::Take` only
  kEventRunFile = 43,
  kEventAssistant = 44,  // "startup" and the like
  kEventConsoleClosing = 45,
  kEventHistoryKey = 46,
  kEventSleepEnded = 47,
  kEventConsoleMoved = 48,
  kEventPlaceMe = 49,
};

struct EngineEvent {
  int32_t type = 0;
  std::optional<std::string> name;  // first text: the window handle in hexadecimal, or the typed line
  int32_t value = 0;
  std::optional<std::string> text;  // second text: the full name

  /// Splits the second text (the full name) at '|': without a bar it all goes to `first`; with one, the two sides go
  /// to `first` and `second`; with more, `second` is what lies between the first and the last bar.
  void SplitText(std::string& first, std::string& second, std::string& third) const;
};
using EventPtr = std::unique_ptr<EngineEvent>;

class EventQueue {
 public:
  EventQueue() = default;
  EventQueue(const EventQueue&) = delete;

  /// Appends an event of that type with a copy of the name. False only once the queue has been closed.
  bool Post(const char* name, int32_t type);
  /// Appends an event; with `replace`, the oldest queued event of the same type, value and name goes first.
  bool PostUnique(int32_t type, const char* name, int32_t value, const char* text, bool replace);
  /// Marks a tick as owed; wakes the taker only when nothing was queued and no tick was owed.
  void RequestTick();
  /// The next event, a tick when none is queued and one is owed, else waits. Null when the queue has been closed and
  /// drained, or when `timeoutMs` (negative: no limit) passed first.
  EventPtr Take(int timeoutMs = -1);
  /// Refuses further posts and wakes a waiting taker, which then drains what is queued.
  void Close();
  bool Closed() const;
  size_t Count() const;

 private:
  bool Append(EventPtr event, bool replace);

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<EventPtr> events_;
  bool tickPending_ = false;
  bool closed_ = false;
};

}  // namespace lumessa
