// Short pauses ("wait 3 seconds", at most ten): the engine goes on handling its messages while a thread of its own
// measures the time and posts the wake-up, so typing, the tick and the timers keep working and "halt" cancels the
// wait. Longer delays are for timers.
#include <chrono>
#include <thread>
#include <vector>

#include "programs/lumessa/engine/messages.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/link/session.h"
#include "programs/lumessa/shell/console_lines.h"
#include "programs/lumessa/shell/event_queue.h"

namespace lumessa {
namespace {

constexpr double kLongestWaitSeconds = 10;

// Numbers the waits, so that a wait knows its own wake-up from that of a wait it interrupted.
int gWaitNumber = 0;

/// The pause in seconds the rule's pattern asks for; negative when it has none of the three forms.
double WaitLength(const Rule* rule, RuleValue& call, RCLWorld& w) {
  if (rule && rule->pattern.Count() >= 2 && rule->pattern[1] == NonterminalAtom(w, "cardinal")) {
    RuleValue* n = call.Child(1);
    return n && n->head ? n->head->number : 0;
  }
  if (call.Count() == 3) return 1;
  if (rule && rule->pattern.Count() >= 3) {
    const std::string& word = rule->pattern[2]->name;
    if (word == "half") return 0.5;
    if (word == "quarter") return 0.25;
  }
  return -1;
}

/// What the waiting thread needs: the queue (shared, since the thread may outlive the wait and the world), the pause
/// and the number of the wait it ends.
struct WakeRecord {
  std::shared_ptr<EventQueue> queue;
  int milliseconds;
  int32_t number;
};

/// The waiting thread: sleeps, then posts the wake-up of its wait. It runs to its end also when the wait was
/// cancelled; a late wake-up is dropped or handed on to the wait it belongs to.
void WakeAfter(WakeRecord record) {
  std::this_thread::sleep_for(std::chrono::milliseconds(record.milliseconds));
  record.queue->PostUnique(kEventSleepEnded, nullptr, record.number, nullptr, false);
}

/// The main program is not held locked while the assistant waits.
void ReleaseProgram(RCLWorld& w) {
  if (w.session->LinkBroken())
    w.session->DropLink();
  else if (w.session->lockState != 0)
    w.session->Unlock();
}

ValuePtr TMsleep(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const double seconds = WaitLength(rule, call, w);
  const bool counted = rule && rule->pattern.Count() >= 2 && rule->pattern[1] == NonterminalAtom(w, "cardinal");
  if (seconds < 0 && !counted) return RuleValue::Error("unrecognized rule");
  if (!(seconds >= 0 && seconds <= kLongestWaitSeconds))
    return RuleValue::Error("can wait at most 10 sec this way; use a timer");
  FlushOutput(w);
  ReleaseProgram(w);
  if (ConsoleLines* chat = ChatOutputQueue()) chat->Append("", kLineFocusInput);

  const int number = ++gWaitNumber;
  std::shared_ptr<EventQueue> queue = w.queue;
  std::thread(WakeAfter, WakeRecord{queue, int(seconds * 1000), number}).detach();

  std::vector<int32_t> deferred;
  ValuePtr result;
  for (;;) {
    EventPtr event = queue->Take(-1);
    if (!event || !w.running) {
      result = RuleValue::Error("wait canceled due to exit");
      break;
    }
    if (w.haltRequested.exchange(0)) {
      result = RuleValue::Error("wait canceled by request");
      break;
    }
    if (event->type == kEventSleepEnded) {
      if (event->value == number) break;
      deferred.push_back(event->value);  // another wait's: it goes back for that wait
      continue;
    }
    HandleMessage(w, std::move(event));
  }
  for (int32_t other : deferred) queue->PostUnique(kEventSleepEnded, nullptr, other, nullptr, false);
  return result;
}

constexpr ProcEntry kProcs[] = {
    {"TMsleep", TMsleep},
};

}  // namespace

ProcTopic WaitProcs() { return {kProcs}; }

}  // namespace lumessa
