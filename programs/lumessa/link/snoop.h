// The snoop link: a second connection to the listener on which the main program reports what the user does (menu
// commands, control actions, window moves, rules files handed over). Its thread waits in SNOOP and posts each report
// to the engine's event queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumessa {

class LumessaSession;
class EventQueue;

/// One report of the main program, as SNOOP replies it.
struct SnoopReport {
  int32_t id = 0;      // command or control id in the low 16 bits, notification code in the high 16
  std::string window;  // 16 hexadecimal digits
  int32_t type = 0;
  std::string text;
};

/// What a report becomes in the engine's queue; nothing for the reports that are not posted (type 1).
struct SnoopPost {
  int32_t type = 0;
  std::string name;
  int32_t value = 0;
  std::string text;
  bool replace = false;
};
std::optional<SnoopPost> MapSnoopReport(const SnoopReport& report);

/// Snoop threads started and not ended yet, over the whole process.
int RunningSnoopThreads();

/// Starts the snoop thread of the session (detached); it connects on its own link and ends when the link does. The
/// session's destructor ends it and waits for it.
void StartSnoopThread(LumessaSession& session);

}  // namespace lumessa
