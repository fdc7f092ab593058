// Snooping on the user's actions, and menu ids for clients' own items.
#include "app/listener/command_table.h"
#include "app/listener/listener_client.h"
#include "app/listener/listener_server.h"
#include "app/listener/window_lookup.h"
#include "core/base/strings.h"
#include "core/os/local_socket.h"
#include "scene/items/mrvi.h"
#include "ui/window/key_map.h"

#include <algorithm>
#include <vector>

namespace {

using Client = ListenerClient;

void StartSnooping(Client& c, MrvI&) { CommandListener::AddClient(&c); }
void StopSnooping(Client& c, MrvI&) { CommandListener::RemoveClient(&c); }
void Snoop(Client& c, MrvI&) {
  const std::optional<ListenerEvent> event = c.WaitForEvent();
  if (!event || event->type == kUIEventClose) {
    c.closing = true;
    return;
  }
  c.ReplyInt(static_cast<int>(event->value));
  c.ReplyString(StringPrintf("%016llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(event->window))));
  c.ReplyInt(event->type);
  c.ReplyString(event->text);
}
// ---- Action names ----

/// The program's actions, sorted by name (byte order) and by id, made once.
struct SortedActions {
  std::vector<const KeyAction*> byName, byId;
};
const SortedActions& Actions() {
  static const SortedActions sorted = [] {
    SortedActions made;
    for (const KeyAction& action : ActionTable()) made.byName.push_back(&action);
    made.byId = made.byName;
    std::stable_sort(made.byName.begin(), made.byName.end(), [](auto* a, auto* b) { return a->name < b->name; });
    std::stable_sort(made.byId.begin(), made.byId.end(), [](auto* a, auto* b) { return a->id < b->id; });
    return made;
  }();
  return sorted;
}

void FindActionId(Client& c, MrvI&) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  const auto& byName = Actions().byName;
  const auto found = std::lower_bound(byName.begin(), byName.end(), name,
                                      [](const KeyAction* action, const std::string& n) { return action->name < n; });
  c.PushInt(found != byName.end() && (*found)->name == name ? (*found)->id : -1);
}
void FindActionById(Client& c, MrvI&) {
  const int id = c.ArgInt(1);
  c.Pop(1);
  const auto& byId = Actions().byId;
  const auto found =
      std::lower_bound(byId.begin(), byId.end(), id, [](const KeyAction* action, int i) { return action->id < i; });
  c.ReplyString(found != byId.end() && (*found)->id == id ? (*found)->name : std::string("(unknown)"));
}
void NthActionName(Client& c, MrvI&) {
  const int index = c.ArgInt(1);
  c.Pop(1);
  const auto& byName = Actions().byName;
  c.ReplyString(index >= 0 && index < int(byName.size()) ? byName[index]->name : std::string());
}

void ReserveMenuIds(Client& c, MrvI&) {
  const int count = c.ArgInt(2);
  const std::string name = c.ArgString(1);
  c.Pop(2);
  c.ReplyInt(AllocateMenuIds(name, count));
}

constexpr ListenerCommand kCommands[] = {
    {"STARTSNOOPING", StartSnooping},  {"STOPSNOOPING", StopSnooping},  {"SNOOP", Snoop},
    {"MENUIDREQ", ReserveMenuIds},     {"FINDACTIONID1", FindActionId}, {"FINDACTIONBYID1", FindActionById},
    {"NTHACTIONNAME1", NthActionName},
};

}  // namespace

std::span<const ListenerCommand> MenuAndEventCommands() { return kCommands; }
