#pragma once

#include <string>
#include <vector>

struct ListenerAddress {
  int port;
  std::string pin;
  bool operator==(const ListenerAddress&) const = default;
};

/// What the arguments and the environment ask for.
struct CommandLine {
  bool batchMode = false;
  bool showVersion = false;
  std::string file;
  std::string startupScriptPath, runScriptPath;
  std::vector<std::string> extraScriptFolders;
  std::vector<std::string> scriptArgv;
  int decodeModesOverride = -1;
  std::vector<int> listenerPorts;
  std::vector<std::string> listenerPins;

  /// The ports paired with their PINs; a pair whose PIN is invalid is logged and left out.
  std::vector<ListenerAddress> ListenerAddresses() const;
};

/// The arguments come without the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
