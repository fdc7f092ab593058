#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct RemapRequest;
class MrvI;

namespace app {

/// Message-box flags and answers, with the values of the window layer's MB_ and ID constants.
enum MessageFlags : int {
  kOk = 0,
  kOkCancel = 1,
  kAbortRetryIgnore = 2,
  kYesNoCancel = 3,
  kYesNo = 4,
  kRetryCancel = 5,
  kSaveNoCancel = 6,
  kIconStop = 0x10,
  kIconQuestion = 0x20,
  kIconWarning = 0x30,
  kIconInformation = 0x40,
  kTaskModal = 0x2000,
  /// Asked in the box that opens where the last such box was left, for a run of questions about what lies behind it.
  kMovable = 0x1000000,
};
enum MessageAnswer : int {
  kAnswerOk = 1,
  kAnswerCancel,
  kAnswerAbort,
  kAnswerRetry,
  kAnswerIgnore,
  kAnswerYes,
  kAnswerNo
};

/// How work on a scene asks and warns without knowing the window layer. An owner holds a window handle or nothing.
class IUserInterface {
 public:
  virtual ~IUserInterface() = default;
  virtual void SetOwnerWindow(const std::any& /*owner*/) {}
  /// Returns a MessageAnswer.
  virtual int ShowMessage(std::string_view text, std::string_view caption = "Moravelle", int flags = kOk,
                          const std::any& owner = {}) = 0;
  /// Lets the user locate the files and updates their records. False cancels the load.
  virtual bool RemapMissingFiles(std::vector<RemapRequest>& files, const std::string& projectPath) = 0;
  virtual void PlayAlert() {}
  /// Has the views flash those trackers of the scene for a moment; nothing where no views are.
  virtual void FlashTrackers(MrvI& /*scene*/, std::vector<int> /*trackers*/) {}
};

/// Whom a piece of work on a scene may ask or warn: nobody (scripts, batch, a solve's own steps, tests), or the user
/// through the scene's IUserInterface, in messages owned by `owner` (a window of the caller's, which the work only
/// passes on).
struct Asking {
  bool user = false;
  std::any owner;
};

/// Shows the message when `asking` reaches the user, and returns the answer; otherwise returns `unasked`.
inline int Ask(IUserInterface& ui, const Asking& asking, std::string_view text, std::string_view caption, int flags,
               int unasked = kAnswerCancel) {
  return asking.user ? ui.ShowMessage(text, caption, flags, asking.owner) : unasked;
}

/// For runs that nobody watches: logs each message, gives the answer that changes least, leaves files missing.
class UnattendedUserInterface : public IUserInterface {
 public:
  int ShowMessage(std::string_view text, std::string_view caption, int flags, const std::any& owner) override;
  bool RemapMissingFiles(std::vector<RemapRequest>&, const std::string&) override { return true; }
};

/// The adapter of a scene that is given none: its windows' own, or without windows the unattended one.
IUserInterface& DefaultUserInterface();

}  // namespace app
