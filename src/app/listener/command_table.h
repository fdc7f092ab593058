// The words of the command port and the handlers of its commands.
#pragma once

#include <span>
#include <string_view>

class ListenerClient;
class MrvI;

enum class ListenerWordKind : int { ReaderThread = 1, MainThread = 2, Constant = 3 };

struct ListenerWord {
  std::string_view word;
  int id;  ///< A command's id, or a constant's value.
  ListenerWordKind kind;
};
/// Commands first, in id order, then the constants.
std::span<const ListenerWord> ListenerWords();
inline constexpr int kLastListenerCommand = 284;

/// The row of a word (case-sensitive), or null.
const ListenerWord* FindListenerWord(std::string_view word);

using ListenerHandler = void (*)(ListenerClient&, MrvI&);
struct ListenerCommand {
  std::string_view word;
  ListenerHandler run;
};

// The families of commands, each in its own file.
std::span<const ListenerCommand> StackAndTransactionCommands();
std::span<const ListenerCommand> ProjectCommands();
std::span<const ListenerCommand> WindowCommands();
std::span<const ListenerCommand> MenuAndEventCommands();
std::span<const ListenerCommand> TrackerCommands();
std::span<const ListenerCommand> ScriptObjectCommands();
std::span<const ListenerCommand> HostCommands();

/// A change that a command makes: inside the transaction that is open (the client's own, usually), or else as an undo
/// step of its own, which is cancelled unless accepted. A client's words never open a second transaction. Throws
/// RefusedAction with the reason where the open transaction is the user's, or where the step would become part of a
/// dialog span that was open before the word began.
class CommandTransaction {
 public:
  explicit CommandTransaction(MrvI& scene);
  CommandTransaction(const CommandTransaction&) = delete;
  ~CommandTransaction();
  void Accept(std::string_view name);

 private:
  MrvI& scene_;
  bool own_;
};

/// Words that only look at or work the interface's windows and menus, which may run while a background job writes the
/// scene: the solver's dialog is watched and closed with them.
bool IsInterfaceCommand(int id);

/// Whether an undo transaction is open, of the scene (BEGIN, MONDOBEGIN or the user's own edit) or of the preset
/// store (WFPBEGIN), or a dialog span: words that replace, load, save or run over the scene are refused meanwhile.
bool TransactionOpen(MrvI& scene);
/// Why a client's change may not be made inside a dialog span that was open before its word.
extern const char kDialogOpenRefusal[];
