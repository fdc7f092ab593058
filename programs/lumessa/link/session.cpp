#include "programs/lumessa/link/session.h"

namespace lumessa {

LumessaSession::~LumessaSession() { DropLink(); }

void LumessaSession::Flush() {
  if (!link || !link->IsOpen()) return;
  link->ClearReplies();
  link->Exchange();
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
