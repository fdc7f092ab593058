/*
 * Handles one event by filling in the world's fields about it and then running the event rules,
 * sentences or file that belong to its type. HandleMessage chooses by type, and the helpers before
 * it carry out the longer cases. The current message and the typed-input flag are saved before the
 * switch and put back at the end, so a nested call leaves the outer event's values as they were.
 * After the switch the session's lock is released or a broken link is dropped, except when the
 * console is closing.
 */
#include "programs/lumessa/engine/messages.h"

#include <cstdio>

#include "core/base/strings.h"
#include "core/os/clock.h"
#include "programs/lumessa/engine/events.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/sentences.h"
#include "programs/lumessa/engine/tokenizer.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/shell/console_lines.h"

namespace lumessa {
namespace {

void PrintNotification(const EngineEvent& event) {
  // The value is shown as an unsigned hexadecimal number, so -1 appears as ffffffff.
  ConsolePrintf("snoop %d %s %08x `%s`\n", event.type, event.name.value_or("").c_str(), unsigned(event.value),
                event.text.value_or("").c_str());
}

void RunNotificationEvent(RCLWorld& world, const EngineEvent& event) {
  AtomList words;
  EventPhrase(world, event, words);
  RunEventWords(world, words);
}

void TypedLine(RCLWorld& world, const EngineEvent& event) {
  const std::string text = event.name.value_or("");
  // HandleMessage has just cleared this flag and restores its earlier value afterwards, so it is
  // set for the time this line runs.
  world.typedInput = 1;
  ConsolePrint(StringPrintf("You [Command %d]: ", world.sentenceNumber + 1) + text);
  ConsoleLines* lines = ChatOutputQueue();
  // The input line is emptied before the sentences run. The text is put back if they fail, so that
  // it can be corrected and sent again.
  if (lines) lines->Append("", kLineSetInput);
  world.historyCursorFresh = 1;
  Stopwatch clock;
  clock.Restart();
  AtomList words;
  TokenizeText(world, text, words);
  // RunSentences must stand first in the condition: the sentences then run even when there is no
  // output queue.
  if (!RunSentences(world, words) && lines) lines->Append(text.c_str(), kLineSetInput);
  if (lines) lines->Append(nullptr, kLineFocusInput);
  if (world.debugLevel) ConsolePrintf("Execution time: %lf\n", clock.Elapsed());
  ConsoleWake();
}

void Tick(RCLWorld& world) {
  // Reads and clears the flag in one atomic step, so a halt requested before the tick does not
  // reach the tick's rules.
  const int halt = world.haltRequested.exchange(0);
  const int printed = ConsoleLinesPrinted();
  RunEventWords(world, AtomList{world.Intern("timer", WK::Word), world.Intern("update", WK::Word)});
  // Comparing the line counts keeps a tick that printed nothing from waking the console.
  if (ConsoleLinesPrinted() != printed) ConsoleWake();
  world.haltRequested = halt;
}

void PositionReport(RCLWorld& world, const EngineEvent& event) {
  LumessaSession& session = *world.session;
  if (!session.link) return;
  if (session.LinkBroken()) {
    session.DropLink();
    return;
  }
  // Numbers missing from the text stay 0: "10,20" is sent as 10 20 0 0 0. They go out before the
  // word SETLUMESSAPOS.
  int v[5] = {};
  std::sscanf(event.name.value_or("").c_str(), "%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4]);
  for (int n : v) session.link->SendRaw(std::to_string(n) + " ");
  session.link->SendWord("SETLUMESSAPOS");
  session.Flush();
}

}  // namespace

void RaiseAssistantEvent(RCLWorld& world, RuleAtom* word) {
  RunEventWords(world, AtomList{world.Intern("lumessa", WK::Word), word});
}

void HandleMessage(RCLWorld& world, EventPtr event) {
  const EngineEvent* savedMessage = world.currentMessage;
  const int32_t savedTyped = world.typedInput;
  // This is a borrowed pointer. `event` owns the message until the function returns, so the
  // pointer must be put back before then.
  world.currentMessage = event.get();
  world.typedInput = 0;
  const EngineEvent& m = *event;
  switch (m.type) {
    case kEventWindowOpened:
    case kEventWindowClosed:
      PrintNotification(m);
      // The low 16 bits are the window's number: 0x00030012 gives 18. Number and title are set
      // before the dispatch, so they already belong to this window when its rules run.
      world.lastWindowId = m.value & 0xFFFF;
      world.lastWindowTitle = m.text.value_or("");
      DispatchWindowEvent(world, m);
      break;
    // Runs its rules without the snoop line that the notifications below print.
    case kEventMoved: RunNotificationEvent(world, m); break;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
    case 16:
    case 17:
      PrintNotification(m);
      RunNotificationEvent(world, m);
      break;
    case kEventSolveRequested:
      PrintNotification(m);
      // The whole value is the item here, not its low 16 bits as for a control.
      world.lastItemId = m.value;
      RunNotificationEvent(world, m);
      break;
    case kEventConsolePlace:
      if (ConsoleLines* lines = ChatOutputQueue()) lines->Append(m.text.value_or("").c_str(), kLinePlaceWindow);
      break;
    case kEventControl:
    case kEventMenu: {
      PrintNotification(m);
      std::string window, item, text;
      m.SplitText(window, item, text);
      // Filling in one sort clears the number and item of the other, so an earlier menu choice is
      // not taken for part of a control event, nor the reverse.
      if (m.type == kEventControl) {
        world.lastItemId = m.value & 0xFFFF;
        world.lastControlItem = item;
        world.lastControlText = text;
        world.lastMenuId = 0;
        world.lastMenuItem.clear();
      } else {
        world.lastMenuId = m.value & 0xFFFF;
        world.lastMenuItem = item;
        world.lastItemId = 0;
        world.lastControlItem.clear();
      }
      world.lastUIEvent = m.text.value_or("");
      DispatchCommandEvent(world, m);
      break;
    }
    case kEventInput: TypedLine(world, m); break;
    case kEventTick: Tick(world); break;
    case kEventRunFile: {
      const std::string path = m.name.value_or("");
      // Stays set while the file runs and is cleared after RunFile. The slash is part of the test,
      // so "/x/old_lumessa_house_rules.lma" does not count.
      world.makingHouseRules = path.ends_with("/lumessa_house_rules.lma");
      // A file named with -run stops at its first error and shows its answers; the rules files run at start go on past
      // one and show only their errors, so that the transcript does not open with a rule id for every rule defined.
      const bool rulesFile = world.makingHouseRules || path.ends_with("/lumessa_secret_rules.lma") ||
                             path.ends_with("/lumessa_my_rules.lma") || path.ends_with("/lumessa_my_tweaks.lma");
      RunFile(world, path, !rulesFile, rulesFile);
      world.makingHouseRules = false;
      break;
    }
    case kEventAssistant: RaiseAssistantEvent(world, world.Intern(m.name.value_or(""), WK::Word)); break;
    case kEventHistoryKey: RecallCommand(world, m.value); break;
    case kEventConsoleMoved: PositionReport(world, m); break;
    case kEventPlaceMe:
      if (world.session->link && world.session->link->IsOpen()) {
        world.session->link->SendWord("PLEASEMOVEME");
        world.session->Flush();
      }
      break;
    default: break;
  }
  // Reached for unknown types too, since they just leave the switch. A broken link is dropped
  // instead of unlocked, and Unlock is called when a lock is held.
  if (m.type != kEventConsoleClosing) {
    if (world.session->LinkBroken())
      world.session->DropLink();
    else if (world.session->lockState != 0)
      world.session->Unlock();
  }
  world.currentMessage = savedMessage;
  world.typedInput = savedTyped;
}

}  // namespace lumessa
