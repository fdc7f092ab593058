// The command port: listening sockets on 127.0.0.1, the access check, the clients that follow the user's actions, and
// the access-info file through which local programs find the port and its PIN.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/types.h"

class ListenerClient;
struct AssistantPlacement;

class CommandListener {
 public:
  /// Listens on 127.0.0.1:port (0 picks a free one) for clients that present `pin`. False, with a line on the standard
  /// output, when the port can't be had; the current port and PIN then stay as they were. A port asked for that can't
  /// be had is also said in the status line, unless `sayTaken` is false (a port drawn at random, which another draw
  /// replaces).
  static bool Start(int port, const std::string& pin, bool sayTaken = true);
  /// Of the listener started last; 0 and "" while none runs.
  static int CurrentPort();
  static std::string CurrentPin();

  /// What an accept thread serves: its listening socket and its copy of the PIN.
  struct Record {
    int socket;
    std::string pin;
  };
  /// Accepts connections until the socket fails, admits them when "Accept Remote Connections" allows it, and gives
  /// each its reader thread; closes the socket at the end. Started by Start.
  static void AcceptThread(Record record);

  /// Writes "Connect/mrvi<id>.json" in the application folder, readable by its owner only, and keeps it locked.
  static bool WriteAccessFile(int port, const std::string& pin);
  /// Unlocks and deletes the access-info file written last. Does nothing the second time.
  static void CleanUpAccessFile();
  static std::string AccessFilePath();

  /// Stops every listener and ends every client, handling main-thread work until they are gone. Main thread.
  static void StopAll();
  /// The connections whose sessions are being served.
  static int CountSessions();
  /// Whether one of them holds a transaction of the scene or the preset store open. Main thread, where the
  /// transaction words run.
  static bool ClientHoldsTransaction();

  // The clients that asked for interface events.
  static void AddClient(ListenerClient* client);
  static void RemoveClient(ListenerClient* client);
  /// How many of them proved to be our assistant.
  static int CountVerifiedClients();
  /// Called as an assistant is started: it goes where the last one was once it asks to be placed, shown normally
  /// when `normally` (as from the menu), else in the last one's window state. Nothing is kept while none was placed.
  static void KeepAssistantPlaceForStart(bool normally);
  /// The copy of where the assistant's window is that a project keeps.
  static AssistantPlacement AssistantPlace();
  /// Takes a project's assistant place (see MainWindowHooks::restoreAssistantPlace).
  static void RestoreAssistantPlace(const std::optional<AssistantPlacement>& kept);
  /// Forgets where the last assistant was: the place is kept while the port runs, and a port started again begins
  /// with none placed.
  static void ForgetAssistantPlace();
  /// Calls `visit` for each of them with the list locked.
  static void ForEachSnoopingClient(const std::function<void(ListenerClient&)>& visit);
  /// Tells the proven assistants with that pairing id, other than `leaving`, to close.
  static void CloseAssistantsPairedWith(uint64_t pairingId, ListenerClient* leaving);
};

/// "Connection refused. See Edit/Configure AIs.", translated.
std::string RefusedConnectionText();

/// Reports a user-interface action to every snooping client: value is a command or control id, type a
/// ListenerEventType.
void NotifyUIEvent(int64_t value, HWND window, int type, const std::string& text = {});
/// Tells every snooping client where the assistant's window goes (event 15, "left,top,right,bottom,state"); nothing
/// while no placement state is known.
void BroadcastLumessaPlacement();
