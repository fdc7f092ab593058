/*
 * Posting threads append events under a lock, and a single taker removes them in order, with an
 * owed tick handed out only when no event is queued. A post signals the taker only if there was no
 * event and no tick before it, since otherwise the taker already has a reason to run. Closing
 * refuses new events but leaves the queued ones to be taken.
 */
#include "programs/lumessa/shell/event_queue.h"

#include <chrono>

namespace lumessa {

// "a|b|c|d" gives "a", "b|c" and "d". Outputs without a part of their own are left as they were,
// so the caller should pass them in empty.
void EngineEvent::SplitText(std::string& first, std::string& second, std::string& third) const {
  const std::string whole = text.value_or("");
  const size_t bar = whole.find('|');
  if (bar == std::string::npos) {
    first = whole;
    return;
  }
  const size_t last = whole.rfind('|');
  first = whole.substr(0, bar);
  if (last == bar) {
    second = whole.substr(bar + 1);
    return;
  }
  second = whole.substr(bar + 1, last - bar - 1);
  third = whole.substr(last + 1);
}

bool EventQueue::Append(EventPtr event, bool replace) {
  EventPtr replaced;  // freed after the lock is released
  bool wake = false;
  {
    std::lock_guard guard(lock_);
    if (closed_) return false;
    if (replace) {
      for (auto it = events_.begin(); it != events_.end(); ++it) {
        EngineEvent& queued = **it;
        // The second text is not compared, so a newer text replaces the older one. The new event
        // goes to the back and does not inherit the old one's place.
        if (queued.type == event->type && queued.value == event->value && queued.name == event->name) {
          replaced = std::move(*it);
          events_.erase(it);
          break;
        }
      }
    }
    wake = events_.empty() && !tickPending_;
    events_.push_back(std::move(event));
  }
  if (wake) wake_.notify_one();
  return true;
}

bool EventQueue::Post(const char* name, int32_t type) {
  auto event = std::make_unique<EngineEvent>();
  event->type = type;
  if (name) event->name = name;
  return Append(std::move(event), false);
}

bool EventQueue::PostUnique(int32_t type, const char* name, int32_t value, const char* text, bool replace) {
  auto event = std::make_unique<EngineEvent>();
  event->type = type;
  if (name) event->name = name;
  event->value = value;
  if (text) event->text = text;
  return Append(std::move(event), replace);
}

void EventQueue::RequestTick() {
  bool wake = false;
  {
    std::lock_guard guard(lock_);
    wake = events_.empty() && !tickPending_;
    tickPending_ = true;
  }
  if (wake) wake_.notify_one();
}

EventPtr EventQueue::Take(int timeoutMs) {
  std::unique_lock guard(lock_);
  // Fixed once before the loop, so wakes that bring nothing do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (!events_.empty()) {
      EventPtr event = std::move(events_.front());
      events_.pop_front();
      return event;
    }
    if (tickPending_) {
      tickPending_ = false;
      auto tick = std::make_unique<EngineEvent>();
      tick->type = kEventTick;
      return tick;
    }
    // Checked after events and ticks, so a closed queue is drained before null is answered.
    if (closed_) return nullptr;
    if (timeoutMs < 0) {
      wake_.wait(guard);
    } else if (wake_.wait_until(guard, deadline) == std::cv_status::timeout && events_.empty() && !tickPending_) {
      return nullptr;
    }
  }
}

void EventQueue::Close() {
  {
    std::lock_guard guard(lock_);
    closed_ = true;
  }
  wake_.notify_all();
}

bool EventQueue::Closed() const {
  std::lock_guard guard(lock_);
  return closed_;
}

size_t EventQueue::Count() const {
  std::lock_guard guard(lock_);
  return events_.size();
}

}  // namespace lumessa
