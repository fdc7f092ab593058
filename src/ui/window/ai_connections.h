// The entries that this program keeps in desktop AI tools' configuration files, so that each tool can start the MCP
// server that drives the command port.
//
// Each tool has one AIConnection, which knows where its file lies below the user's home folder, whether our entry is in
// it, and how to add or remove that entry while leaving the rest of the file as it was. The objects keep no state: the
// files are the only record, and every call reads its file anew. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ConnectionOutcome {
  bool ok = false;      ///< the file now says what was asked, or there was nothing to do
  std::string message;  ///< for the user; empty when there is nothing to show
};

class AIConnection {
 public:
  virtual ~AIConnection() = default;
  virtual std::string Name() const = 0;
  /// What the Configure-AIs panel stores as its start-up AI.
  virtual std::string AppName() const { return Name(); }
  virtual std::string Tooltip() const = 0;
  /// The tool never becomes the start-up AI.
  virtual bool NotStartable() const { return false; }
  /// -1 when the file can't be used, 1 when our entry is in it, else 0.
  virtual int IsConnected() const;
  /// Makes the file hold exactly one entry of ours.
  virtual ConnectionOutcome Connect() const;
  /// Removes our entry; a file without it is left untouched.
  virtual ConnectionOutcome Disconnect() const;
  virtual std::string ConfigPath() const = 0;
  /// The tool picks up a changed file without a restart.
  virtual bool NoticesChanges() const { return false; }
};

/// The eight tools, in the order of the panel's check boxes.
std::vector<std::unique_ptr<AIConnection>> MakeAIConnections();

/// The MCP server program: the install folder, "MvMCP", "MvMCPserver". `doubleBackslashes` is for text pasted into
/// JSON.
std::string MCPServerPath(bool doubleBackslashes = false);
/// HOME, else "/Users" and USER, without a final separator.
std::string UserHomeFolder();

// Shared by the tools' file methods.

/// The whole file, byte for byte; nothing for an empty path or a file that can't be opened.
std::optional<std::string> ReadFileBytes(const std::string& path);
/// Writes a temporary file beside the target (following a link) with the target's permissions and renames it over the
/// target, so that the tool never sees half a file.
bool ReplaceFileContents(const std::string& path, std::string_view bytes);
std::string UnableToWriteMessage(const std::string& path);
std::string UnexpectedFormatMessage(const std::string& path);

// The pieces of the TOML method, for its tests.

/// Each line up to and with its "\n"; a last piece without one is a line too.
std::vector<std::string> SplitLinesKeepingEnds(std::string_view text);
/// "[mcp_servers.moravelle]" at the line's start, or with `subTables` also "[mcp_servers.moravelle." and more.
bool IsOurTomlHeader(std::string_view line, bool subTables);
/// Drops our table, its sub-tables and their lines up to the next other header. Whether there was one.
bool RemoveOurTomlTable(std::string& text);
/// A 36-character identifier shaped like a UUID, made from the time, a counter and the machine's Ethernet address.
std::string MakeServerEntryID();
