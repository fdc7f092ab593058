// The session with the main program, as far as the engine itself needs it: the command link and the lock state. The
// host verbs build their steps (lock, begin, accept, unlock) on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "programs/lumessa/link/lumessa_link.h"

namespace lumessa {

class RCLWorld;

class LumessaSession {
 public:
  explicit LumessaSession(RCLWorld& world) : world(world) {}
  virtual ~LumessaSession();

  /// Sends the pending command and reads its reply.
  virtual void Flush();
  /// Finishes pending states, sends UNLOCK while the main program is locked and resets the lock state.
  virtual void Unlock();
  /// Locks the main program unless the session holds it already: LOCK goes ahead of the next command. False when
  /// there is no link.
  virtual bool Lock();
  /// Reads the scene's axis mode from the main program; when it changed, the world keeps it and re-checks every
  /// rule's context.
  void RefreshAxisMode();
  /// True when there is a link that an error has closed: the caller drops it.
  bool LinkBroken() const { return link && !link->IsOpen(); }
  /// Closes and forgets the link and the lock state.
  void DropLink();

  RCLWorld& world;
  std::unique_ptr<LumessaLink> link;
  /// Handed to every link the session opens: its waits end when this is set.
  const std::atomic<int>* linkCancel = nullptr;
  int32_t lockState = 0;  // 0 none
};

}  // namespace lumessa
