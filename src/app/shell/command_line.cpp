/*
 * Turns the program's arguments and three environment variables into one CommandLine.
 * ParseCommandLine reads the environment first, so its entries stand ahead of those from the
 * arguments, then walks the arguments once, left to right, trying the option table before anything
 * else. What the table doesn't claim goes to the script's arguments or becomes the file to open.
 * Ports and PINs are gathered in two separate lists and paired by position only when
 * ListenerAddresses is called.
 */
#include "app/shell/command_line.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "core/base/log.h"

namespace {

// An option that takes a value matches only when the value is there.
struct Option {
  std::string_view name;
  bool takesValue;
  void (*apply)(CommandLine&, const std::string& value);
};

// Names match exactly, so the order of entries doesn't matter. An entry with an empty action still
// uses up its words: the value after "-log" becomes neither a script argument nor the file.
constexpr Option kOptions[] = {
    {"-b", false, [](CommandLine& line, const std::string&) { line.batchMode = true; }},
    {"-log", true, [](CommandLine&, const std::string&) {}},
    {"-mw", false, [](CommandLine&, const std::string&) {}},
    {"-run", true, [](CommandLine& line, const std::string& value) { line.runScriptPath = value; }},
    {"-start", true, [](CommandLine& line, const std::string& value) { line.startupScriptPath = value; }},
    {"-scripts", true, [](CommandLine& line, const std::string& value) { line.extraScriptFolders.push_back(value); }},
    {"-port", true,
     [](CommandLine& line, const std::string& value) { line.listenerPorts.push_back(atoi(value.c_str())); }},
    {"-l", true,
     [](CommandLine& line, const std::string& value) { line.listenerPorts.push_back(atoi(value.c_str())); }},
    {"-pin", true, [](CommandLine& line, const std::string& value) { line.listenerPins.push_back(value); }},
    {"-decode_modes", true,
     [](CommandLine& line, const std::string& value) { line.decodeModesOverride = atoi(value.c_str()); }},
    {"-v", false, [](CommandLine& line, const std::string&) { line.showVersion = true; }},
    {"--version", false, [](CommandLine& line, const std::string&) { line.showVersion = true; }},
};

// Xcode passes this name followed by "YES" to programs it launches. Unless the pair is skipped,
// "YES" would be taken as the file to open.
constexpr std::string_view kRevisionsDebugMode = "-NSDocumentRevisionsDebugMode";

/// The option that the argument at `index` starts, if any.
const Option* MatchOption(const std::vector<std::string>& arguments, size_t index) {
  // With "-run" as the last argument nothing matches here, and the caller passes the word on to
  // the script because of its dash.
  for (const Option& option : kOptions)
    if (arguments[index] == option.name && (!option.takesValue || index + 1 < arguments.size())) return &option;
  return nullptr;
}

bool MatchesRevisionsDebugMode(const std::vector<std::string>& arguments, size_t index) {
  return arguments[index] == kRevisionsDebugMode && index + 1 < arguments.size() && arguments[index + 1] == "YES";
}

void ReadEnvironment(CommandLine& line) {
  if (const char* folders = getenv("MORAVELLE_SCRIPT_PATH")) {
    std::string_view rest = folders;
    while (!rest.empty()) {
      // "a::b" gives "a" and "b": the empty piece between the colons is dropped. Without a colon,
      // substr takes all that is left and the loop ends.
      const size_t colon = rest.find(':');
      const std::string_view piece = rest.substr(0, colon);
      if (!piece.empty()) line.extraScriptFolders.emplace_back(piece);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  const char* port = getenv("MORAVELLE_PORT");
  const char* pin = getenv("MORAVELLE_SECRET_PIN");
  // Both or neither: a port added without its PIN would shift the pairing of those that follow.
  if (port && pin) {
    line.listenerPorts.push_back(atoi(port));
    line.listenerPins.emplace_back(pin);
  }
}

bool IsValidPin(const std::string& pin) {
  if (pin.empty()) return false;
  for (const char c : pin)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'))
      return false;
  return true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  ReadEnvironment(line);
  // A script's "+name" takes the argument after it as its value, unless that one is an option of the program's.
  bool afterPlus = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Reading the flag also clears it, so a "+name" claims one argument at most: "+shot intro
    // a.mvi" sends "+shot" and "intro" to the script and leaves "a.mvi" as the file.
    const bool followsPlus = std::exchange(afterPlus, false);
    if (const Option* option = MatchOption(arguments, i)) {
      // MatchOption has checked that a next argument exists. It is taken whatever it looks like,
      // so "-run -b" names a script "-b".
      const std::string value = option->takesValue ? arguments[++i] : std::string();
      option->apply(line, value);
      if (line.showVersion) break;
      continue;
    }
    if (MatchesRevisionsDebugMode(arguments, i)) {
      ++i;
      continue;
    }
    afterPlus = argument.starts_with('+');
    if (afterPlus || argument.starts_with('-') || followsPlus)
      line.scriptArgv.push_back(argument);
    else
      line.file = argument;
  }
  return line;
}

std::vector<ListenerAddress> CommandLine::ListenerAddresses() const {
  std::vector<int> ports = listenerPorts;
  std::vector<std::string> pins = listenerPins;
  // A later pair on the first port takes the first pair's place.
  for (size_t i = 1; i < ports.size(); ++i)
    if (ports[i] == ports[0]) {
      // Ports 9000, 9001, 9000 with PINs a, b, c become 9001 with b and 9000 with c. This lets
      // arguments override the environment's pair, which comes first.
      ports.erase(ports.begin());
      if (!pins.empty()) pins.erase(pins.begin());
      break;
    }
  std::vector<ListenerAddress> addresses;
  for (size_t i = 0; i < ports.size(); ++i) {
    if (i < pins.size() && IsValidPin(pins[i])) {
      addresses.push_back({ports[i], pins[i]});
    } else {
      LogError(
          "Invalid listener PIN detected, port/pin are IGNORED. Must contain only characters A-Z, a-z, 0-9, ., or _.");
    }
  }
  return addresses;
}
