// Snooping on the user's actions, and menu ids for clients' own items.
#include "app/listener/command_table.h"
#include "app/listener/listener_client.h"
#include "app/listener/listener_server.h"
#include "app/listener/window_lookup.h"
#include "core/base/strings.h"
#include "core/os/local_socket.h"
#include "scene/items/mrvi.h"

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
void ReserveMenuIds(Client& c, MrvI&) {
  const int count = c.ArgInt(2);
  const std::string name = c.ArgString(1);
  c.Pop(2);
  c.ReplyInt(AllocateMenuIds(name, count));
}

constexpr ListenerCommand kCommands[] = {
    {"STARTSNOOPING", StartSnooping},
    {"STOPSNOOPING", StopSnooping},
    {"SNOOP", Snoop},
    {"MENUIDREQ", ReserveMenuIds},
};

}  // namespace

std::span<const ListenerCommand> MenuAndEventCommands() { return kCommands; }
