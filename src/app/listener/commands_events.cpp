// Snooping on the user's actions, and menu ids for clients' own items.
#include "app/listener/command_table.h"
#include "app/listener/listener_client.h"
#include "app/listener/listener_server.h"
#include "app/listener/window_lookup.h"
#include "app/shell/crash_recovery.h"
#include "core/base/strings.h"
#include "core/os/local_socket.h"
#include "core/platform/ids/resource_symbols.h"

#include <mutex>
#include "ui/window/key_map.h"
#include "ui/window/window_hooks.h"

#include <algorithm>
#include <vector>

namespace {

using Client = ListenerClient;

void StartSnooping(Client& c, MrvI&) { CommandListener::AddClient(&c); }
void StopSnooping(Client& c, MrvI&) { CommandListener::RemoveClient(&c); }
// Blocks in WaitForEvent, then answers with four replies in a fixed order: value, window, type,
// text. No event, or a close event, ends the session without any reply.
void Snoop(Client& c, MrvI&) {
  const std::optional<ListenerEvent> event = c.WaitForEvent();
  if (!event || event->type == kUIEventClose) {
    c.closing = true;
    return;
  }
  c.ReplyInt(static_cast<int>(event->value));
  // The handle goes out as 16 hex digits, zero-padded, because a 64-bit pointer would not fit an
  // integer reply.
  c.ReplyString(StringPrintf("%016llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(event->window))));
  c.ReplyInt(event->type);
  c.ReplyString(event->text);
}
// ---- Action names ----

/// The program's actions, sorted by name (byte order) and by id, made once.
struct SortedActions {
  std::vector<const KeyAction*> byName, byId;
};
// Built on the first call and shared from then on. The lists hold pointers to the rows of
// ActionTable, so those rows must stay where they are.
const SortedActions& Actions() {
  static const SortedActions sorted = [] {
    SortedActions made;
    for (const KeyAction& action : ActionTable()) made.byName.push_back(&action);
    made.byId = made.byName;
    // The lookups below search with these same comparisons. A stable sort keeps rows with equal
    // names or ids in table order, so a lookup finds the first of them.
    std::stable_sort(made.byName.begin(), made.byName.end(), [](auto* a, auto* b) { return a->name < b->name; });
    std::stable_sort(made.byId.begin(), made.byId.end(), [](auto* a, auto* b) { return a->id < b->id; });
    return made;
  }();
  return sorted;
}

void FindActionId(Client& c, MrvI&) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  const int row = FindAction(name);
  // The row is a position in name order, the number that NthActionName takes, and not yet the
  // action's id.
  c.PushInt(row >= 0 ? Actions().byName[size_t(row)]->id : -1);
}
void FindActionById(Client& c, MrvI&) {
  const int id = c.ArgInt(1);
  c.Pop(1);
  const char* name = ActionNameById(id);
  c.ReplyString(name ? name : "(unknown)");
}
void NthActionName(Client& c, MrvI&) {
  const int index = c.ArgInt(1);
  c.Pop(1);
  const auto& byName = Actions().byName;
  c.ReplyString(index >= 0 && index < int(byName.size()) ? byName[index]->name : std::string());
}

// ---- Resource symbols ----

void SymbolCount(Client& c, MrvI&) { c.ReplyInt(int(ResourceSymbols().size())); }
void RetrieveSymbol(Client& c, MrvI&) {
  const int index = c.ArgInt(1);
  c.Pop(1);
  const auto symbols = ResourceSymbols();
  if (index < 0 || index >= int(symbols.size())) {
    // An index out of range still gives two replies, a number and a name, so the client reads the
    // same shape either way.
    c.ReplyInt(-1);
    return c.ReplyString("");
  }
  c.ReplyInt(int(symbols[index].value));
  c.ReplyString(symbols[index].name);
}
void FindSymbolByName(Client& c, MrvI&) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  for (const ResourceSymbol& symbol : ResourceSymbols())
    if (symbol.name == name) return c.ReplyInt(int(symbol.value));
  c.ReplyInt(-1);
}
void FindSymbolByNumber(Client& c, MrvI&) {
  const int value = c.ArgInt(1);
  c.Pop(1);
  // Where several symbols share a number, the first in table order answers.
  for (const ResourceSymbol& symbol : ResourceSymbols())
    if (symbol.value == value) return c.ReplyString(symbol.name);
  c.ReplyString("");
}

// ---- The assistant's window ----

/// Where the assistant's window is, as the assistant reports it, and the copy taken when this program starts one,
/// which the new assistant is given once it asks to be placed. A negative state: nothing known.
struct KnownAssistantPlace {
  // Guards all the fields below. Place() does not lock, so each user does, and it cannot be locked
  // twice on one thread.
  std::mutex mutex;
  // Left, top, right, bottom.
  int place[4] = {}, state = -1;
  int kept[4] = {}, keptState = -1;
};
KnownAssistantPlace& Place() {
  static KnownAssistantPlace place;
  return place;
}

void GetAssistantPlace(Client& c, MrvI&) {
  std::lock_guard lock(Place().mutex);
  for (const int value : Place().place) c.ReplyInt(value);
  c.ReplyInt(Place().state);
}
void SetAssistantPlace(Client& c, MrvI&) {
  int values[5];
  // Arguments count back from the last one given: i = 0 reads argument 5, the left edge, and i = 4
  // reads argument 1, the state.
  for (int i = 0; i < 5; ++i) values[i] = c.ArgInt(5 - i);
  c.Pop(5);
  std::lock_guard lock(Place().mutex);
  // Only state 0 brings new corners. After 10,20,300,400,0 a report of 0,0,0,0,1 sets the state to
  // 1 and keeps 10,20,300,400.
  if (values[4] == 0) std::copy(values, values + 4, Place().place);
  Place().state = values[4];
}
}  // namespace

/// Tells every listening client where the assistant goes; nothing while no state is known.
void BroadcastLumessaPlacement() {
  // The text is made under the lock and queued after its release, so no client is called with the
  // lock held.
  std::string text;
  {
    std::lock_guard lock(Place().mutex);
    const KnownAssistantPlace& place = Place();
    if (place.state < 0) return;
    const int* p = place.place;
    text = StringPrintf("%d,%d,%d,%d,%d", p[0], p[1], p[2], p[3], place.state);
  }
  CommandListener::ForEachSnoopingClient([&](ListenerClient& client) {
    client.QueueEvent({.value = 0, .window = nullptr, .type = kUIEventAssistantPlace, .text = text});
  });
}

namespace {

// Puts the kept copy back as the current place, then broadcasts it. With no copy kept, the current
// place goes out as it is. The copy is not used up, so a second request restores it again.
void MoveAssistant(Client&, MrvI&) {
  {
    // This lock must end before the broadcast, which takes the same mutex and would otherwise
    // deadlock.
    std::lock_guard lock(Place().mutex);
    KnownAssistantPlace& place = Place();
    if (place.keptState >= 0) {
      std::copy(place.kept, place.kept + 4, place.place);
      place.state = place.keptState;
    }
  }
  BroadcastLumessaPlacement();
}

/// A report that an AI client files about itself goes to the crash reports, as an event of its own.
void AIBugReport(Client& c, MrvI&) {
  const std::string type = c.ArgString(4), model = c.ArgString(3), harness = c.ArgString(2),
                    description = c.ArgString(1);
  c.Pop(4);
  SendCrashReportEvent("AI Bug Report",
                       StringPrintf("Report Type: %s\nLLModel: %s\nHarness: %s\nDescription: %s\n", type.c_str(),
                                    model.c_str(), harness.c_str(), description.c_str()));
}

void ReserveMenuIds(Client& c, MrvI&) {
  const int count = c.ArgInt(2);
  const std::string name = c.ArgString(1);
  c.Pop(2);
  c.ReplyInt(AllocateMenuIds(name, count));
}

// Handlers() asserts that each word here has a command row in ListenerWords() and belongs to one
// family only. Being in this table also makes a word an interface command for IsInterfaceCommand.
constexpr ListenerCommand kCommands[] = {
    {"STARTSNOOPING", StartSnooping},     {"STOPSNOOPING", StopSnooping},       {"SNOOP", Snoop},
    {"AIBUGREPORT4", AIBugReport},        {"MENUIDREQ", ReserveMenuIds},        {"WIZCOUNT", SymbolCount},
    {"WIZRETRIEVE", RetrieveSymbol},      {"WIZFINDBYNAME", FindSymbolByName},  {"WIZFINDBYNUMBER", FindSymbolByNumber},
    {"GETLUMESSAPOS", GetAssistantPlace}, {"SETLUMESSAPOS", SetAssistantPlace}, {"PLEASEMOVEME", MoveAssistant},
    {"FINDACTIONID1", FindActionId},      {"FINDACTIONBYID1", FindActionById},  {"NTHACTIONNAME1", NthActionName},
};

}  // namespace

std::span<const ListenerCommand> MenuAndEventCommands() { return kCommands; }

// Returns the position in name order, or -1. The match is exact and case-sensitive.
int FindAction(std::string_view name) {
  const auto& byName = Actions().byName;
  const auto found = std::lower_bound(byName.begin(), byName.end(), name,
                                      [](const KeyAction* action, std::string_view n) { return action->name < n; });
  return found != byName.end() && (*found)->name == name ? int(found - byName.begin()) : -1;
}

// The result points into the action's own name, so the caller does not free it; null for an
// unknown id.
const char* ActionNameById(int id) {
  const auto& byId = Actions().byId;
  const auto found =
      std::lower_bound(byId.begin(), byId.end(), id, [](const KeyAction* action, int i) { return action->id < i; });
  return found != byId.end() && (*found)->id == id ? (*found)->name.c_str() : nullptr;
}

void CommandListener::KeepAssistantPlaceForStart(bool normally) {
  std::lock_guard lock(Place().mutex);
  KnownAssistantPlace& place = Place();
  // With nothing known, a copy kept earlier stays as it was.
  if (place.state < 0) return;
  std::copy(place.place, place.place + 4, place.kept);
  // From a current state of 1, a normal start keeps 0 and any other start keeps 1.
  place.keptState = normally ? 0 : place.state;
}

AssistantPlacement CommandListener::AssistantPlace() {
  std::lock_guard lock(Place().mutex);
  const int* p = Place().place;
  return {p[0], p[1], p[2], p[3], Place().state};
}

void CommandListener::RestoreAssistantPlace(const std::optional<AssistantPlacement>& kept) {
  {
    std::lock_guard lock(Place().mutex);
    KnownAssistantPlace& place = Place();
    // Without a kept placement, a known state becomes 1 and the corners stay; an unknown one stays
    // negative, so the broadcast below sends nothing. A kept placement then overrides both state
    // and corners.
    if (place.state >= 0) place.state = 1;
    if (kept) {
      const int corners[4] = {kept->left, kept->top, kept->right, kept->bottom};
      std::copy(corners, corners + 4, place.place);
      place.state = kept->state;
    }
  }
  if (CountVerifiedClients() > 0) BroadcastLumessaPlacement();
}

void CommandListener::ForgetAssistantPlace() {
  std::lock_guard lock(Place().mutex);
  for (int& value : Place().place) value = 0;
  for (int& value : Place().kept) value = 0;
  // Both states are reset, or MoveAssistant would bring the forgotten place back from the copy.
  Place().state = Place().keptState = -1;
}
