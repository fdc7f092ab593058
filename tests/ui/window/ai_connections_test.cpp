// The entries that the program writes into AI tools' configuration files, in a home folder of the test's own.
#include "ui/window/ai_connections.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/base/files.h"
#include "support/core/test_folders.h"
#include "support/libs/scoped_env.h"

namespace {

// Checks how the program's server entry is added to, found in and taken out of the configuration
// files of AI tools: JSON files that hold servers in an object, JSON files that hold them in an
// array, and one file of tables edited line by line. The fixture points HOME at a temporary folder
// and only then makes the connections, so the tests work on files there. A typical test fetches a
// connection by name, writes a starting file, runs Connect or Disconnect, and compares the whole
// text left behind. IsConnected gives 1 with an entry, 0 without one, and -1 when the file is
// missing or unusable.
class AIConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because the setenv below may invalidate the pointer from getenv. A
    // std::string can't be built from null, so an unset HOME is kept as empty text.
    previousHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.Path().c_str(), 1);
    connections = MakeAIConnections();
  }
  void TearDown() override { setenv("HOME", previousHome_.c_str(), 1); }

  // The reference points into `connections`, so it lasts as long as the fixture. An unknown name
  // throws, which ends the test as a failure.
  AIConnection& Tool(std::string_view name) {
    for (auto& connection : connections)
      if (connection->Name() == name) return *connection;
    throw std::runtime_error("no such tool");
  }
  /// Writes the tool's file, making its folders.
  void Put(AIConnection& tool, std::string_view text) {
    std::filesystem::create_directories(std::filesystem::path(tool.ConfigPath()).parent_path());
    // A failed ASSERT returns from Put alone; the calling test records the failure and carries on.
    ASSERT_TRUE(WriteWholeFile(tool.ConfigPath(), text));
  }
  // The marker keeps a missing file distinct from an empty one in comparisons.
  std::string Read(AIConnection& tool) { return ReadWholeFile(tool.ConfigPath()).value_or("<missing>"); }

  TempFolder home;
  std::vector<std::unique_ptr<AIConnection>> connections;

 private:
  std::string previousHome_;
};

TEST_F(AIConnectionsTest, TheToolsInPanelOrderWithTheirFiles) {
  std::vector<std::string> names;
  for (auto& connection : connections) names.push_back(connection->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"Askimo", "Bionic", "Claude", "Claude Code", "ChatGPT/Codex", "Cursor",
                                             "GitHub Copilot", "LM Studio"}));
  EXPECT_EQ(Tool("Claude Code").ConfigPath(), home.Path() + "/.claude.json");
  EXPECT_TRUE(Tool("Claude Code").NotStartable());
  EXPECT_EQ(Tool("ChatGPT/Codex").AppName(), "ChatGPT");
  EXPECT_TRUE(MCPServerPath().ends_with("/MvMCP/MvMCPserver"));
  // With no file, nothing can be connected, and disconnecting has nothing to do.
  for (auto& connection : connections) {
    EXPECT_EQ(connection->IsConnected(), -1) << connection->Name();
    EXPECT_FALSE(connection->Connect().ok) << connection->Name();
    EXPECT_TRUE(connection->Disconnect().ok) << connection->Name();
  }
  // A missing configuration file is taken to mean that the tool isn't installed. The loop has
  // already called Connect on Cursor once, so that failed call left nothing behind that would let
  // this one succeed.
  EXPECT_EQ(Tool("Cursor").Connect().message, "Install your AI before trying to connect to it.");
}

TEST_F(AIConnectionsTest, AnMcpServersFileKeepsItsOrderAndLosesItsComments) {
  AIConnection& cursor = Tool("Cursor");
  // The text starts with a UTF-8 byte order mark and has both comment styles. Its keys are out of
  // alphabetical order, so a writer that sorted them would put "a" before "b" and fail the
  // comparison below.
  Put(cursor,
      "\xEF\xBB\xBF{ // mine\n \"b\": 1, /* two */ \"mcpServers\": {\"other\": {\"command\": \"x\"}}, \"a\": 2}");
  EXPECT_EQ(cursor.IsConnected(), 0);
  const ConnectionOutcome connected = cursor.Connect();
  EXPECT_TRUE(connected.ok);
  EXPECT_EQ(connected.message, "Connected MvMCP; your AI will notice that.");
  const std::string command = "\"command\": \"" + MCPServerPath() + "\"";
  EXPECT_EQ(Read(cursor),
            "{\n  \"b\": 1,\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"x\"\n    },\n"
            "    \"Moravelle\": {\n      " +
                command + "\n    }\n  },\n  \"a\": 2\n}\n");
  EXPECT_EQ(cursor.IsConnected(), 1);
  EXPECT_TRUE(cursor.Connect().ok);
  // The first and last positions agree only when the name occurs once, so connecting again must
  // not add a second entry.
  EXPECT_EQ(Read(cursor).find("Moravelle"), Read(cursor).rfind("Moravelle"));
  EXPECT_EQ(cursor.Disconnect().message, "Disconnected MvMCP; your AI will notice that.");
  EXPECT_EQ(Read(cursor),
            "{\n  \"b\": 1,\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"x\"\n    }\n  },"
            "\n  \"a\": 2\n}\n");
  // Nothing to remove leaves the file alone.
  const std::string before = Read(cursor);
  EXPECT_EQ(cursor.Disconnect().message, "");
  EXPECT_EQ(Read(cursor), before);
}

TEST_F(AIConnectionsTest, FilesOfAnotherShapeAreRefusedUnchanged) {
  struct Case {
    const char* tool;
    const char* text;
    int connected;
    bool refused;  ///< Connect gives the format message
  };
  // A list under "mcpServers" still parses, so the state is 0, but it can't take a named entry and
  // Connect refuses. A top-level array or trailing text makes the whole file unusable, hence -1.
  // The value 5 still counts as connected because the name alone decides, while in Bionic's array
  // neither a bare string nor a numeric name counts as a record.
  const Case cases[] = {
      {"Claude", "{\"mcpServers\": [1]}", 0, true},
      {"Claude", "[]", -1, false},
      {"Claude", "{\"a\": 1} trailing", -1, false},
      {"Claude", "{\"mcpServers\": {\"Moravelle\": 5}}", 1, false},
      {"Askimo", "{\"mcp\": [1]}", 0, true},
      {"Askimo", "{\"mcp\": {\"servers\": {}}}", 0, true},
      {"Bionic", "{\"servers\": [\"Moravelle\", {\"name\": 7}]}", 0, false},
  };
  for (const Case& c : cases) {
    AIConnection& tool = Tool(c.tool);
    Put(tool, c.text);
    EXPECT_EQ(tool.IsConnected(), c.connected) << c.text;
    if (!c.refused) continue;
    const ConnectionOutcome outcome = tool.Connect();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "Unexpected format; the file has not been changed: " + tool.ConfigPath());
    EXPECT_EQ(Read(tool), c.text);
  }
}

TEST_F(AIConnectionsTest, ServerArraysAreMadeWhereMissingAndHoldOneRecordOfOurs) {
  AIConnection& askimo = Tool("Askimo");
  Put(askimo, "{\"mcp\": null}");
  ASSERT_TRUE(askimo.Connect().ok);
  // A null "mcp" is treated as absent and filled in, unlike the wrongly shaped values that are
  // refused.
  EXPECT_NE(Read(askimo).find("\"mcp\": {\n    \"servers\": [\n      {\n        \"id\": "), std::string::npos);
  EXPECT_EQ(askimo.IsConnected(), 1);

  AIConnection& bionic = Tool("Bionic");
  // Two records carry our name, and a bare string equals it. Connect replaces both records with
  // one new record at the end, and leaves the string alone.
  Put(bionic, R"({"x": 1, "servers": [{"name": "Moravelle"}, "Moravelle", {"name": "Moravelle", "id": "old"}]})");
  const ConnectionOutcome connected = bionic.Connect();
  EXPECT_EQ(connected.message, "Connected MvMCP; your AI will notice that.");
  const std::string text = Read(bionic);
  EXPECT_EQ(text.find("\"old\""), std::string::npos);
  EXPECT_NE(text.find("\"Moravelle\",\n    {\n      \"id\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"connection\": {\n        \"type\": \"stdio\",\n        \"command\": "), std::string::npos);
  EXPECT_TRUE(bionic.Disconnect().ok);
  // Disconnect also leaves the string, which is why the state is 0 afterwards.
  EXPECT_EQ(Read(bionic), "{\n  \"x\": 1,\n  \"servers\": [\n    \"Moravelle\"\n  ]\n}\n");
  EXPECT_EQ(bionic.IsConnected(), 0);

  const std::string first = MakeServerEntryID(), second = MakeServerEntryID();
  EXPECT_EQ(first.size(), 36u);
  EXPECT_NE(first.substr(19, 4), second.substr(19, 4));
  // These dashes split the 36 characters into groups of 8, 4, 4, 4 and 12; positions 19 to 22,
  // compared above, are the fourth group.
  for (const int dash : {8, 13, 18, 23}) EXPECT_EQ(first[size_t(dash)], '-');
}

TEST_F(AIConnectionsTest, TheCodexTableIsEditedAsLines) {
  AIConnection& codex = Tool("ChatGPT/Codex");
  const std::string table = "[mcp_servers.moravelle]\nenabled = true\ncommand = \"" + MCPServerPath() + "\"\n";
  struct Case {
    const char* before;
    std::string after;
  };
  // One blank line must separate the table from what precedes it: a missing line end is added, and
  // surplus blank lines are trimmed. A file with \r\n ends gets them in the new lines too. An old
  // table goes together with its ".env" subtable, up to [other], and the new one is appended last.
  // "moravelle2" only shares a prefix, so it stays.
  const Case cases[] = {
      {"", table},
      {"a = 1", "a = 1\n\n" + table},
      {"a = 1\n\n\n", "a = 1\n\n" + table},
      {"a = 1\r\n",
       "a = 1\r\n\r\n[mcp_servers.moravelle]\r\nenabled = true\r\ncommand = \"" + MCPServerPath() + "\"\r\n"},
      {"[mcp_servers.moravelle]\nenabled = false\n# gone\n[mcp_servers.moravelle.env]\nX = 1\n[other]\nb = 2\n",
       "[other]\nb = 2\n\n" + table},
      {"[mcp_servers.moravelle2]\nc = 3\n", "[mcp_servers.moravelle2]\nc = 3\n\n" + table},
  };
  for (const Case& c : cases) {
    Put(codex, c.before);
    EXPECT_TRUE(codex.Connect().ok) << c.before;
    EXPECT_EQ(Read(codex), c.after) << c.before;
    EXPECT_EQ(codex.IsConnected(), 1) << c.before;
  }
  Put(codex, "x = 1\n[mcp_servers.moravelle]\nenabled = true\n\n[keep]\ny = 2\n");
  EXPECT_EQ(codex.Disconnect().message, "Disconnected MvMCP; restart your AI to terminate it.");
  // Removal runs from our header to the next one, taking the blank line between them.
  EXPECT_EQ(Read(codex), "x = 1\n[keep]\ny = 2\n");
  Put(codex, "[mcp_servers.moravelle]\nenabled = false\n# enabled = true\n");
  // The header alone decides the state; the "enabled" value isn't consulted.
  EXPECT_EQ(codex.IsConnected(), 1);
  Put(codex, "  [mcp_servers.moravelle]\nenabled = true\n");
  // A header counts only at the very start of its line, so two leading spaces hide it.
  EXPECT_EQ(codex.IsConnected(), 0);
  EXPECT_EQ(SplitLinesKeepingEnds("a\r\nb"), (std::vector<std::string>{"a\r\n", "b"}));
}

TEST_F(AIConnectionsTest, ALinkedFileKeepsItsLinkAndItsPermissions) {
  AIConnection& claude = Tool("LM Studio");
  const std::string target = home.File("real.json");
  ASSERT_TRUE(WriteWholeFile(target, "{}"));
  chmod(target.c_str(), 0640);
  std::filesystem::create_directories(std::filesystem::path(claude.ConfigPath()).parent_path());
  std::filesystem::create_symlink(target, claude.ConfigPath());
  ASSERT_TRUE(claude.Connect().ok);
  // The new text has to reach the link's target; replacing the path itself would turn the link
  // into a plain file.
  EXPECT_TRUE(std::filesystem::is_symlink(claude.ConfigPath()));
  EXPECT_NE(ReadWholeFile(target).value_or("").find("Moravelle"), std::string::npos);
  struct stat status {};
  stat(target.c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_FALSE(std::filesystem::exists(target + ".moravelle.tmp"));
  // A file that can't be replaced is left as it was, and the message names it.
  chmod(home.Path().c_str(), 0500);
  // Without write permission on the folder holding the target, no replacement can be put there.
  const ConnectionOutcome refused = claude.Disconnect();
  chmod(home.Path().c_str(), 0700);
  // Root bypasses permission bits, so the refusal is expected only for other users. The message
  // names the link's path, not its target.
  if (geteuid() != 0) {
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "Unable to write " + claude.ConfigPath());
  }
}

TEST(UserHomeFolderTest, DropsAFinalSeparatorAndFallsBackToTheUser) {
  const ScopedEnv keptHome("HOME", std::nullopt), keptUser("USER", std::nullopt);
  setenv("HOME", "/tmp/someone/", 1);
  EXPECT_EQ(UserHomeFolder(), "/tmp/someone");
  // The root folder is just a separator, so dropping it would leave an empty path.
  setenv("HOME", "/", 1);
  EXPECT_EQ(UserHomeFolder(), "/");
  // An empty HOME counts as unset, and the path is then built from USER.
  setenv("HOME", "", 1);
  setenv("USER", "kim", 1);
  EXPECT_EQ(UserHomeFolder(), "/Users/kim");
}

}  // namespace
