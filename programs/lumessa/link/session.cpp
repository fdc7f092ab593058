#include "programs/lumessa/link/session.h"

#include "programs/lumessa/engine/world.h"

namespace lumessa {

LumessaSession::~LumessaSession() { DropLink(); }

void LumessaSession::Flush() {
  if (!link || !link->IsOpen()) return;
  link->ClearReplies();
  link->Exchange();
}

bool LumessaSession::Lock() {
  if (!link || !link->IsOpen()) return false;
  // LOCK answers nothing: it waits until the lock is granted, and the command after it on the same line runs then.
  if (lockState == 0) link->SendWord("LOCK");
  lockState = 1;
  return true;
}

void LumessaSession::RefreshAxisMode() {
  if (!Lock()) return;
  link->SendString("axisMode");
  link->SendString("SCENE");
  link->SendWord("GETTSLATTRvar");
  link->ClearReplies();
  link->Exchange();
  // The reply is a type word and the value: "INT" 2.
  for (const ReplyValue& reply : link->replies) {
    if (reply.kind != ReplyValue::kInteger && reply.kind != ReplyValue::kNumber) continue;
    const int32_t mode = RoundToInt(reply.kind == ReplyValue::kInteger ? reply.integer : reply.number);
    if (mode != world.axisMode) {
      world.axisMode = mode;
      RefreshRuleContexts(world);
    }
    return;
  }
}

void LumessaSession::Unlock() {
  if (link && link->IsOpen() && lockState != 0) {
    link->SendWord("UNLOCK");
    link->ClearReplies();
    link->Exchange();
  }
  lockState = 0;
}

void LumessaSession::DropLink() {
  if (link) link->Close();
  link.reset();
  lockState = 0;
}

}  // namespace lumessa
