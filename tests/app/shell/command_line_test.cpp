/*
 * Feeds argument lists to ParseCommandLine and compares the fields of the CommandLine it returns.
 * Environment variables feed the parse too, so each test first constructs an Environment, then
 * sets what it needs. One test sorts arguments into options, file and script arguments; the other
 * pairs ports with PINs.
 */
#include "app/shell/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Arguments = std::vector<std::string>;

// Clears on construction only: what a test sets afterwards stays in the process until the next
// Environment is made.
struct Environment {
  Environment() {
    for (const char* name : {"MORAVELLE_SCRIPT_PATH", "MORAVELLE_PORT", "MORAVELLE_SECRET_PIN"}) unsetenv(name);
  }
};

TEST(CommandLine, OptionsScriptArgumentsAndTheFile) {
  const Environment clean;
  struct Case {
    Arguments arguments;
    std::string file;
    Arguments scriptArgv;
    bool batch;
  };
  // A later file replaces an earlier one. A + argument takes the next as its value unless that
  // starts with - or +, so 10 goes to the script but -b still sets batch mode.
  const Case cases[] = {
      {{"a.mvi", "b.obj"}, "b.obj", {}, false},
      {{"-run"}, "", {"-run"}, false},
      {{"+frame", "10", "-b"}, "", {"+frame", "10"}, true},
      {{"+x", "-b"}, "", {"+x"}, true},
      // Each argument is judged in turn: z follows +y, so it is +y's value, not the file.
      {{"+x", "+y", "z"}, "", {"+x", "+y", "z"}, false},
      {{"+x", "-log", "here", "z.mvi"}, "z.mvi", {"+x"}, false},
      {{"-NSDocumentRevisionsDebugMode", "NO"}, "NO", {"-NSDocumentRevisionsDebugMode"}, false},
      {{"-NSDocumentRevisionsDebugMode", "YES", "x.mvi"}, "x.mvi", {}, false},
      {{"-log", "here", "-mw", "-unknown", "S.MVI"}, "S.MVI", {"-unknown"}, false},
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.file, c.file) << c.arguments[0];
    EXPECT_EQ(line.scriptArgv, c.scriptArgv) << c.arguments[0];
    EXPECT_EQ(line.batchMode, c.batch) << c.arguments[0];
  }
  // With a value after it, -run is an option; alone, in the table above, it went to the script.
  const CommandLine line =
      ParseCommandLine({"-run", "r.tsl", "-start", "s.tsl", "-scripts", "/s", "-decode_modes", "7", "--version", "x"});
  EXPECT_EQ(line.runScriptPath, "r.tsl");
  EXPECT_EQ(line.startupScriptPath, "s.tsl");
  EXPECT_EQ(line.extraScriptFolders, Arguments{"/s"});
  EXPECT_EQ(line.decodeModesOverride, 7);
  EXPECT_TRUE(line.showVersion);
  EXPECT_EQ(line.file, "");  // nothing after --version is read
}

TEST(CommandLine, ListenerPairsFromTheEnvironmentAndTheArguments) {
  const Environment clean;
  // The leading, doubled and trailing colons make empty entries, which must be dropped.
  setenv("MORAVELLE_SCRIPT_PATH", ":/a::/b:", 1);
  setenv("MORAVELLE_PORT", "5000", 1);
  EXPECT_TRUE(ParseCommandLine({}).ListenerAddresses().empty());  // a port without a PIN is no pair
  EXPECT_EQ(ParseCommandLine({}).extraScriptFolders, (Arguments{"/a", "/b"}));

  // Completes the pair with port 5000, still set from above.
  setenv("MORAVELLE_SECRET_PIN", "env.PIN_1", 1);
  EXPECT_EQ(ParseCommandLine({}).ListenerAddresses(), (std::vector<ListenerAddress>{{5000, "env.PIN_1"}}));
  // The same port on the command line takes the environment's place.
  EXPECT_EQ(ParseCommandLine({"-port", "5000", "-pin", "cmd"}).ListenerAddresses(),
            (std::vector<ListenerAddress>{{5000, "cmd"}}));
  unsetenv("MORAVELLE_PORT");
  EXPECT_EQ(ParseCommandLine({"-l", "6000", "-pin", "one", "-l", "6000", "-pin", "two"}).ListenerAddresses(),
            (std::vector<ListenerAddress>{{6000, "two"}}));
  // A refused PIN drops its pair; the environment's PIN, still set, does not step in.
  for (const char* pin : {"with-hyphen", "with blank", ""})
    EXPECT_TRUE(ParseCommandLine({"-port", "7000", "-pin", pin}).ListenerAddresses().empty()) << pin;
  // A port that is no number reads as 0 and keeps its pair.
  EXPECT_EQ(ParseCommandLine({"-port", "x", "-pin", "p"}).ListenerAddresses(),
            (std::vector<ListenerAddress>{{0, "p"}}));
}

}  // namespace
