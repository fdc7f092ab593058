/*
 * Logs the message text and answers from the button set alone, which sits in the low four bits of
 * the flags.
 */
#include "scene/items/user_interface.h"

#include "core/base/log.h"

int app::UnattendedUserInterface::ShowMessage(std::string_view text, std::string_view, int flags, const std::any&) {
  LogInfo(text);
  constexpr int kButtonSet = 0xF;
  switch (flags & kButtonSet) {
    case kOk: return kAnswerOk;
    case kYesNo: return kAnswerNo;
    case kAbortRetryIgnore: return kAnswerAbort;
    default: return kAnswerCancel;
  }
}
