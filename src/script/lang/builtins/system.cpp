// Ending the run, message boxes, the date and shell commands.

#include <cstdlib>
#include <ctime>

#include "script/lang/builtins/builtins.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"

namespace {

using Call = const TslCall&;

std::string TitleOf(Call call) { return call.Has(1) ? call.Text(1) : "Moravelle"; }

/// One word for the shell, whatever it holds.
std::string ShellQuoted(const std::string& text) {
  // Within single quotes the shell takes every character literally except the quote, which has to
  // close the quoting, be escaped and open it again: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a command, optionally in a folder and, with a third argument above 0, in the background.
// The result is what std::system returns, which on POSIX is a wait status: exit code 1 reads as
// 256.
TslPtr System(Call call) {
  if (!MayCallSystem(call.interp)) {
    ReportAIBlocked("Use of the system() call is disabled.", &call.interp);
    return nullptr;
  }
  const std::optional<std::string> command = call.Matches("a|aa") ? call[0]->ToCString() : std::nullopt;
  // No folder argument gives an empty text and no cd; one that cannot be read as text stops the
  // command from running at all.
  const std::optional<std::string> folder = command && call.Has(1) ? call[1]->ToCString() : "";
  if (!command || !folder) return call.Result(0);
  // A command meant for one folder must not run in another.
  const std::string move = folder->empty() ? "" : "cd -- " + ShellQuoted(*folder) + " || exit; ";
  // For folder /tmp and command ls in the background, the shell gets: cd -- '/tmp' || exit; ls &.
  // The cd stays in the foreground, since the & applies only to what follows the last semicolon.
  return call.Result(std::system((move + *command + (call.Int(2) > 0 ? " &" : "")).c_str()));
}

// Only sets the state; the process goes on and it is for the interpreter to stop the script.
TslPtr Exit(Call call) {
  call.interp.flowState = FLOW_EXIT;
  return nullptr;
}

// Unlike exit, leaves an error behind: errorCount is set to 1, and a silent interpreter keeps the
// message in errorText instead of showing a box.
TslPtr Abort(Call call) {
  TslInterp& interp = call.interp;
  const std::string message =
      (call.Has(0) ? call.Text(0) : "abort() called by Tessel script.") + interp.CallStackText();
  if (interp.silent) {
    interp.errorText = message;
  } else {
    ShowScriptBox(message, TitleOf(call), ScriptBox::Information);
  }
  interp.errorCount = 1;
  return Exit(call);
}

// With messages turned off no box appears and a question is answered "cancel". Only YesNoCancel
// returns its answer.
template <ScriptBox kKind>
TslPtr Message(Call call) {
  if (!call.Matches("a|?")) return nullptr;
  const bool shown = call.interp.noDialogs != TslInterp::kNoMessages;
  const char* answer = shown ? ShowScriptBox(call.Text(0), TitleOf(call), kKind) : "cancel";
  return kKind == ScriptBox::YesNoCancel ? call.Result(answer) : nullptr;
}

// The first argument is a strftime format; a second that is not 0 selects UTC over local time.
TslPtr DateTime(Call call) {
  if (!call.Has(0)) return nullptr;
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  (call.Int(1) ? gmtime_r : localtime_r)(&now, &parts);
  // The format is taken to its first 1,023 bytes, as the result is.
  char text[1024];
  const std::string format = call.Text(0).substr(0, sizeof text - 1);
  // strftime returns 0 when the result does not fit, leaving the buffer undefined, so the text is
  // built from the returned length.
  return call.Result(std::string(text, std::strftime(text, sizeof text, format.c_str(), &parts)));
}

constexpr TslBuiltIn kSystemBuiltIns[] = {
    {"system", "System", System},
    {"exit", "Exit", Exit},
    {"abort", "Abort", Abort},
    {"Message", "Message", Message<ScriptBox::Information>, false, "Message 0"},
    {"YesNoCancel", "Message", Message<ScriptBox::YesNoCancel>, false, "Message 1"},
    {"DateTime", "DateTime", DateTime},
};

}  // namespace

void RegisterSystemBuiltIns(TslInterp& interp) { DefineBuiltIns(interp, kSystemBuiltIns); }
