/*
 * Connects AI tools to the Moravelle MCP server, and disconnects them, by editing the settings
 * files these tools keep in the user's home folder. A connection supplies its file's path and
 * texts; the work is done by one of three methods: a member in an "mcpServers" object, which is
 * the default, a record in a JSON array, or a table in a TOML file. All of them read the whole
 * file, change it in memory and write it back through ReplaceFileContents, and a file that cannot
 * be read is not created. Checking yields -1 without a readable file, 0 when not connected and 1
 * when connected. Connecting first removes or overwrites an earlier entry, so it can be repeated.
 */
#include "ui/window/ai_connections.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "core/base/folders.h"
#include "core/base/strings.h"
#include "core/base/unique_id.h"
#include "core/language/language.h"
#include "core/os/system_info.h"

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Identifies our entry in the JSON files, as a member's key or as a record's "name". Entries
// written under another name would no longer be found or removed. The TOML file uses
// kOurTomlHeader instead.
constexpr char kEntryName[] = "Moravelle";

// The texts are looked up by their full English wording, so a change here must be made in the
// methods that use the text as well. Where a literal is split over lines does not matter, since
// adjacent pieces are joined.
const TipTable AIConnectionTexts{
    "Check to configure Askimo to be able to access the Moravelle MCP. An Askimo restart may be necessary for changes "
    "to be effective.",
    "Check to configure Bionic to be able to access the Moravelle MCP. Bionic should notice changes shortly.",
    "Check to configure Claude to be able to access the Moravelle MCP. A Claude restart, or even closing Claude before "
    "changing the checkbox, may be necessary for changes to be effective.",
    "Check to configure Claude Code to be able to access the Moravelle MCP. A Claude Code restart or using /mcp may be "
    "necessary for changes to be effective.",
    "Codex or ChatGPT in Codex mode. Check to configure Codex to be able to access the Moravelle MCP. Codex mode "
    "required for ChatGPT to access the MCP! A restart may be necessary for changes to be effective.",
    "Check to configure GitHub Copilot to be able to access the Moravelle MCP. A GitHub Copilot restart may be "
    "necessary for changes to be effective.",
    "Check to configure Cursor to be able to access the Moravelle MCP. Cursor should notice changes shortly.",
    "Check to configure LM Studio to be able to access the Moravelle MCP. An LM Studio restart may be necessary for "
    "changes to be effective.",
    "Connected MvMCP; your AI will notice that.",
    "Connected MvMCP; restart your AI to start using it.",
    "Disconnected MvMCP; your AI will notice that.",
    "Disconnected MvMCP; restart your AI to terminate it.",
    "Restart ChatGPT/Codex to start using the Moravelle MCP. Mention the Moravelle MCP at the start of the session.",
    "Install your AI before trying to connect to it.",
    "Unable to write",
    "Unexpected format; the file has not been changed:",
};

std::string Text(std::string_view english) {
  // An empty result stands for a text without translation, and the English is then shown itself.
  std::string text = AIConnectionTexts.Lookup(english);
  return text.empty() ? std::string(english) : text;
}

std::string ConnectedMessage(bool noticesChanges) {
  return Text(noticesChanges ? "Connected MvMCP; your AI will notice that."
                             : "Connected MvMCP; restart your AI to start using it.");
}
std::string DisconnectedMessage(bool noticesChanges) {
  return Text(noticesChanges ? "Disconnected MvMCP; your AI will notice that."
                             : "Disconnected MvMCP; restart your AI to terminate it.");
}
ConnectionOutcome NotInstalled() { return {false, Text("Install your AI before trying to connect to it.")}; }

/// Only a top-level object counts; comments of both kinds are allowed.
std::optional<Json> ReadJsonObject(const std::string& path) {
  const std::optional<std::string> bytes = ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  // The arguments mean no callback, no exceptions and comments allowed. A syntax error therefore
  // comes back as a discarded value, which the next line tests.
  Json document = Json::parse(*bytes, nullptr, false, true);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  return document;
}

bool WriteJsonFile(const std::string& path, const Json& document) {
  // The file is indented by two blanks and keeps characters beyond ASCII as they are. Invalid
  // UTF-8 is replaced, where the default handler would throw. The ordered JSON type keeps the
  // members in the order in which they were read.
  return ReplaceFileContents(path, document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

// The success text is used only once the file has been replaced; on failure the message names the
// path.
ConnectionOutcome Written(const std::string& path, const Json& document, std::string success) {
  if (!WriteJsonFile(path, document)) return {false, UnableToWriteMessage(path)};
  return {true, std::move(success)};
}

/// The home folder joined with the components of a tool's file.
std::string HomePath(std::initializer_list<const char*> components) {
  std::string path = UserHomeFolder();
  for (const char* component : components) {
    // A slash is added only where one is missing, so a home of "/" gives "/.cursor/mcp.json" and
    // not a doubled slash.
    if (path.empty() || path.back() != '/') path += '/';
    path += component;
  }
  return path;
}

// ---- Tools whose file holds an "mcpServers" object: the default method ----

class ClaudeDesktopConnection final : public AIConnection {
 public:
  std::string Name() const override { return "Claude"; }
  std::string Tooltip() const override {
    return Text(
        "Check to configure Claude to be able to access the Moravelle MCP. A Claude restart, or even closing Claude "
        "before changing the checkbox, may be necessary for changes to be effective.");
  }
  std::string ConfigPath() const override {
    return HomePath({"Library", "Application Support", "Claude", "claude_desktop_config.json"});
  }
};

// Differs from its neighbours in texts and path; checking, connecting and disconnecting are
// inherited from AIConnection.
class ClaudeCodeConnection final : public AIConnection {
 public:
  std::string Name() const override { return "Claude Code"; }
  std::string Tooltip() const override {
    return Text(
        "Check to configure Claude Code to be able to access the Moravelle MCP. A Claude Code restart or using /mcp "
        "may be necessary for changes to be effective.");
  }
  bool NotStartable() const override { return true; }
  std::string ConfigPath() const override { return HomePath({".claude.json"}); }
};

class CopilotConnection final : public AIConnection {
 public:
  std::string Name() const override { return "GitHub Copilot"; }
  std::string Tooltip() const override {
    return Text(
        "Check to configure GitHub Copilot to be able to access the Moravelle MCP. A GitHub Copilot restart may be "
        "necessary for changes to be effective.");
  }
  std::string ConfigPath() const override { return HomePath({".copilot", "mcp-config.json"}); }
};

class CursorConnection final : public AIConnection {
 public:
  std::string Name() const override { return "Cursor"; }
  std::string Tooltip() const override {
    return Text(
        "Check to configure Cursor to be able to access the Moravelle MCP. Cursor should notice changes "
        "shortly.");
  }
  std::string ConfigPath() const override { return HomePath({".cursor", "mcp.json"}); }
  // Chooses the messages that say the AI will notice the change, in place of those that ask for a
  // restart.
  bool NoticesChanges() const override { return true; }
};

class LMStudioConnection final : public AIConnection {
 public:
  std::string Name() const override { return "LM Studio"; }
  std::string Tooltip() const override {
    return Text(
        "Check to configure LM Studio to be able to access the Moravelle MCP. An LM Studio restart may be necessary "
        "for changes to be effective.");
  }
  std::string ConfigPath() const override { return HomePath({".lmstudio", "mcp.json"}); }
};

// ---- Tools whose file holds an array of server records ----

bool IsOurServerEntry(const Json& record) {
  if (!record.is_object()) return false;
  const auto name = record.find("name");
  // The kind is tested before the text is taken, because get throws on a value that is not a
  // string.
  return name != record.end() && name->is_string() && name->get<std::string>() == kEntryName;
}

/// Removes our records, last first; how many went.
int RemoveOurServerEntries(Json& servers) {
  int removed = 0;
  // The test comes before the decrement, so the unsigned index stops at 0 without wrapping. Going
  // backwards means that an erased record shifts only those already seen: of ours, other, ours,
  // the records 2 and 0 go and 2 is returned.
  for (size_t i = servers.size(); i-- > 0;)
    if (IsOurServerEntry(servers[i])) {
      servers.erase(i);
      ++removed;
    }
  return removed;
}

// Handles files that list servers as an array of records. A tool supplies the keys that lead to
// the array and the record to add; with "mcp" and "servers" the array is found in {"mcp":
// {"servers": [...]}}.
class ServerArrayConnection : public AIConnection {
 public:
  int IsConnected() const override;
  ConnectionOutcome Connect() const override;
  ConnectionOutcome Disconnect() const override;
  /// The members that lead from the top object to the array.
  virtual std::vector<std::string> ServerListKeys() const = 0;
  virtual Json MakeServerEntry() const = 0;

 private:
  /// The array, when every step is an object that has the member and the last is an array.
  Json* FindServers(Json& document) const;
  /// The same, making what is missing; null when something on the way has another kind.
  Json* ReachServers(Json& document) const;
};

// Changes nothing in the document, so IsConnected and Disconnect can use it without adding empty
// members to a file that lacks them.
Json* ServerArrayConnection::FindServers(Json& document) const {
  Json* current = &document;
  for (const std::string& key : ServerListKeys()) {
    if (!current->is_object()) return nullptr;
    const auto member = current->find(key);
    if (member == current->end()) return nullptr;
    current = &*member;
  }
  return current->is_array() ? current : nullptr;
}

Json* ServerArrayConnection::ReachServers(Json& document) const {
  Json* current = &document;
  for (const std::string& key : ServerListKeys()) {
    if (current->is_null()) *current = Json::object();
    if (!current->is_object()) return nullptr;
    // Indexing adds a missing member as null, which the next turn makes an object and the line
    // after the loop an array. From {} and the keys "mcp" and "servers" this makes {"mcp":
    // {"servers": []}}. All this happens in memory; the file stays as it was if null is returned.
    current = &(*current)[key];
  }
  if (current->is_null()) *current = Json::array();
  return current->is_array() ? current : nullptr;
}

int ServerArrayConnection::IsConnected() const {
  std::optional<Json> document = ReadJsonObject(ConfigPath());
  if (!document) return -1;
  const Json* servers = FindServers(*document);
  // A readable file without the array is simply not connected, which differs from the -1 for a
  // file that cannot be read.
  if (!servers) return 0;
  for (const Json& record : *servers)
    if (IsOurServerEntry(record)) return 1;
  return 0;
}

ConnectionOutcome ServerArrayConnection::Connect() const {
  const std::string path = ConfigPath();
  std::optional<Json> document = ReadJsonObject(path);
  if (!document) return NotInstalled();
  Json* servers = ReachServers(*document);
  if (!servers) return {false, UnexpectedFormatMessage(path)};
  // Removing our records first leaves exactly one after the addition, with the current server
  // path, however often this is called.
  RemoveOurServerEntries(*servers);
  servers->push_back(MakeServerEntry());
  return Written(path, *document, ConnectedMessage(NoticesChanges()));
}

ConnectionOutcome ServerArrayConnection::Disconnect() const {
  const std::string path = ConfigPath();
  std::optional<Json> document = ReadJsonObject(path);
  // With nothing to read there is nothing to disconnect, which counts as success with an empty
  // message.
  if (!document) return {true, {}};
  Json* servers = FindServers(*document);
  // A file without a record of ours is not rewritten.
  if (!servers || RemoveOurServerEntries(*servers) == 0) return {true, {}};
  return Written(path, *document, DisconnectedMessage(NoticesChanges()));
}

class AskimoConnection final : public ServerArrayConnection {
 public:
  std::string Name() const override { return "Askimo"; }
  std::string Tooltip() const override {
    return Text(
        "Check to configure Askimo to be able to access the Moravelle MCP. An Askimo restart may be necessary for "
        "changes to be effective.");
  }
  std::string ConfigPath() const override { return HomePath({".askimo", "config.json"}); }
  std::vector<std::string> ServerListKeys() const override { return {"mcp", "servers"}; }
  // Here the command, its arguments and its environment stand directly in the record, whereas
  // BionicConnection nests them in a "connection" object.
  Json MakeServerEntry() const override {
    Json entry = Json::object();
    entry["id"] = MakeServerEntryID();
    entry["name"] = kEntryName;
    entry["enabled"] = true;
    entry["transport"] = "stdio";
    entry["command"] = MCPServerPath();
    entry["args"] = Json::array();
    entry["env"] = Json::object();
    return entry;
  }
};

class BionicConnection final : public ServerArrayConnection {
 public:
  std::string Name() const override { return "Bionic"; }
  std::string Tooltip() const override {
    return Text(
        "Check to configure Bionic to be able to access the Moravelle MCP. Bionic should notice changes "
        "shortly.");
  }
  std::string ConfigPath() const override {
    return HomePath({".lmstudio", "apps", "bionic", ".internal", "ng-mcp.json"});
  }
  bool NoticesChanges() const override { return true; }
  std::vector<std::string> ServerListKeys() const override { return {"servers"}; }
  Json MakeServerEntry() const override {
    Json connection = Json::object();
    connection["type"] = "stdio";
    connection["command"] = MCPServerPath();
    connection["args"] = Json::array();
    connection["env"] = Json::object();
    Json entry = Json::object();
    entry["id"] = MakeServerEntryID();
    entry["name"] = kEntryName;
    entry["enabled"] = true;
    entry["connection"] = std::move(connection);
    return entry;
  }
};

// ---- Codex, whose file is TOML: edited as lines of text ----

constexpr std::string_view kOurTomlHeader = "[mcp_servers.moravelle";

// Works on lines of text and not on parsed TOML, so the user's other tables and comments keep
// their wording and layout. The two helpers IsOurTomlHeader and RemoveOurTomlTable find and cut
// our part.
class CodexConnection final : public AIConnection {
 public:
  std::string Name() const override { return "ChatGPT/Codex"; }
  std::string AppName() const override { return "ChatGPT"; }
  std::string Tooltip() const override {
    return Text(
        "Codex or ChatGPT in Codex mode. Check to configure Codex to be able to access the Moravelle MCP. Codex mode "
        "required for ChatGPT to access the MCP! A restart may be necessary for changes to be effective.");
  }
  std::string ConfigPath() const override { return HomePath({".codex", "config.toml"}); }

  int IsConnected() const override {
    const std::optional<std::string> text = ReadFileBytes(ConfigPath());
    if (!text) return -1;
    bool inside = false;
    for (const std::string& line : SplitLinesKeepingEnds(*text)) {
      // Sub-tables are not accepted here, so a header such as [mcp_servers.moravelle.env] ends our
      // table and an "enabled = true" below it does not count.
      if (IsOurTomlHeader(line, false)) {
        inside = true;
      } else if (line.starts_with("[")) {
        inside = false;
      } else if (inside && line.find("enabled = true") != std::string::npos) {
        return 1;
      }
    }
    return 0;
  }

  ConnectionOutcome Connect() const override {
    const std::string path = ConfigPath();
    std::optional<std::string> text = ReadFileBytes(path);
    if (!text) return NotInstalled();
    RemoveOurTomlTable(*text);
    // The file's style of line end is determined before the trimming below, which may remove the
    // only line end there is.
    const std::string end = text->find("\r\n") != std::string::npos ? "\r\n" : "\n";
    while (!text->empty() && std::string_view(" \t\r\n").find(text->back()) != std::string_view::npos) text->pop_back();
    // Exactly one blank line separates our table from what precedes it; an empty file starts
    // directly with the header.
    if (!text->empty()) *text += end + end;
    std::string command;
    for (const char c : MCPServerPath()) {
      // In a quoted TOML string a backslash or a quote needs a backslash before it, so a\b is
      // written as a\\b. MCPServerPath must therefore give the path without doubling of its own.
      if (c == '\\' || c == '"') command += '\\';
      command += c;
    }
    *text += std::string(kOurTomlHeader) + "]" + end + "enabled = true" + end + "command = \"" + command + "\"" + end;
    if (!ReplaceFileContents(path, *text)) return {false, UnableToWriteMessage(path)};
    return {true, Text("Restart ChatGPT/Codex to start using the Moravelle MCP. Mention the Moravelle MCP at the "
                       "start of the session.")};
  }

  ConnectionOutcome Disconnect() const override {
    const std::string path = ConfigPath();
    std::optional<std::string> text = ReadFileBytes(path);
    // The text is written back only if a table was really removed.
    if (!text || !RemoveOurTomlTable(*text)) return {true, {}};
    if (!ReplaceFileContents(path, *text)) return {false, UnableToWriteMessage(path)};
    return {true, DisconnectedMessage(NoticesChanges())};
  }
};

}  // namespace

// ---- The default method: an "mcpServers" object with a member of our name ----

int AIConnection::IsConnected() const {
  const std::optional<Json> document = ReadJsonObject(ConfigPath());
  if (!document) return -1;
  const auto servers = document->find("mcpServers");
  if (servers == document->end() || !servers->is_object()) return 0;
  // The member's presence is enough; its command is not compared with the current server path.
  return servers->contains(kEntryName) ? 1 : 0;
}

ConnectionOutcome AIConnection::Connect() const {
  const std::string path = ConfigPath();
  std::optional<Json> document = ReadJsonObject(path);
  if (!document) return NotInstalled();
  // Indexing adds the member as null when it is missing, and the next line makes that an object. A
  // member of another kind is refused before anything is written.
  Json& servers = (*document)["mcpServers"];
  if (servers.is_null()) servers = Json::object();
  if (!servers.is_object()) return {false, UnexpectedFormatMessage(path)};
  Json entry = Json::object();
  entry["command"] = MCPServerPath();
  // The assignment replaces an earlier entry of ours as a whole, so connecting again refreshes the
  // path and does not add a second entry. Other servers are not touched.
  servers[kEntryName] = std::move(entry);
  return Written(path, *document, ConnectedMessage(NoticesChanges()));
}

ConnectionOutcome AIConnection::Disconnect() const {
  const std::string path = ConfigPath();
  std::optional<Json> document = ReadJsonObject(path);
  if (!document) return {true, {}};
  const auto servers = document->find("mcpServers");
  if (servers == document->end() || !servers->is_object() || !servers->contains(kEntryName)) return {true, {}};
  servers->erase(kEntryName);
  return Written(path, *document, DisconnectedMessage(NoticesChanges()));
}

// The connection classes are local to this source, so a new one becomes available only by being
// added here. The caller owns the objects.
std::vector<std::unique_ptr<AIConnection>> MakeAIConnections() {
  std::vector<std::unique_ptr<AIConnection>> connections;
  connections.push_back(std::make_unique<AskimoConnection>());
  connections.push_back(std::make_unique<BionicConnection>());
  connections.push_back(std::make_unique<ClaudeDesktopConnection>());
  connections.push_back(std::make_unique<ClaudeCodeConnection>());
  connections.push_back(std::make_unique<CodexConnection>());
  connections.push_back(std::make_unique<CursorConnection>());
  connections.push_back(std::make_unique<CopilotConnection>());
  connections.push_back(std::make_unique<LMStudioConnection>());
  return connections;
}

std::string MCPServerPath(bool doubleBackslashes) {
  std::string path = BundleParentFolder() + "/MvMCP";
  if (path.back() != '/') path += '/';
  path += "MvMCPserver";
  if (!doubleBackslashes) return path;
  std::string doubled;
  for (const char c : path) {
    doubled += c;
    // With doubling on, a\b becomes a\\b, for text that is pasted where backslashes need escaping.
    if (c == '\\') doubled += c;
  }
  return doubled;
}

std::string UserHomeFolder() {
  std::string home = GetEnvironment("HOME").value_or("");
  // Without HOME the folder is built from the user's name. One slash at the end is dropped, except
  // when the path is just "/".
  if (home.empty()) home = "/Users/" + GetEnvironment("USER").value_or("");
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

// An empty file gives an empty string and a file that cannot be read gives no value; the callers
// depend on the difference. Binary mode keeps the line ends as they are.
std::optional<std::string> ReadFileBytes(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
}

// Writes a temporary file next to the target and renames it over the target at the end, so that a
// failed write leaves the old contents in place. False means that the target was not replaced.
bool ReplaceFileContents(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  std::error_code error;
  fs::path target = path;
  // The status is that of a link itself, so a link whose target is missing also counts as
  // existing.
  const bool existed = fs::exists(fs::symlink_status(target, error));
  if (existed)
    if (fs::path canonical = fs::canonical(target, error); !error) target = canonical;
  // Being in the target's own folder keeps both names on one file system, which a rename needs.
  const fs::path temporary = target.string() + ".moravelle.tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing writes out what is still buffered, so an error such as a full disk may show only
    // now; the test therefore comes after it.
    file.close();
    if (file.fail()) {
      fs::remove(temporary, error);
      return false;
    }
  }
  if (existed)
    if (const fs::file_status status = fs::status(target, error); !error)
      fs::permissions(temporary, status.permissions(), fs::perm_options::replace, error);
  fs::rename(temporary, target, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  }
  return true;
}

std::string UnableToWriteMessage(const std::string& path) { return Text("Unable to write") + " " + path; }
std::string UnexpectedFormatMessage(const std::string& path) {
  return Text("Unexpected format; the file has not been changed:") + " " + path;
}

// Keeps the line ends, so joining the pieces gives back the same text: "a\r\nb" becomes "a\r\n"
// and "b". An empty text gives no lines.
std::vector<std::string> SplitLinesKeepingEnds(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.emplace_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

// The character after the fixed part decides. "]" is our table, "." is one of its sub-tables and
// is accepted on request, and [mcp_servers.moravelle2] is another server. The length test makes
// sure that this character exists.
bool IsOurTomlHeader(std::string_view line, bool subTables) {
  if (line.size() <= kOurTomlHeader.size() || !line.starts_with(kOurTomlHeader)) return false;
  const char next = line[kOurTomlHeader.size()];
  return next == ']' || (subTables && next == '.');
}

// Drops the lines from our header up to the next header that is not ours, sub-tables included, and
// keeps everything else in order, also what precedes the first header. Returns whether one of our
// headers was found.
bool RemoveOurTomlTable(std::string& text) {
  std::string kept;
  bool skipping = false, found = false;
  for (const std::string& line : SplitLinesKeepingEnds(text)) {
    if (IsOurTomlHeader(line, true)) {
      skipping = found = true;
    } else if (!skipping || line.starts_with("[")) {
      skipping = false;
      kept += line;
    }
  }
  text = std::move(kept);
  return found;
}

std::string MakeServerEntryID() {
  // Digits of the stamp at odd and at even places, the time of day and year, a counter and the machine.
  static uint16_t counter = 0;
  const std::string stamp = std::to_string(NewUniqueId());
  uint64_t even = 0, odd = 0;
  for (size_t i = 0; i < stamp.size(); ++i) {
    uint64_t& half = i % 2 == 0 ? even : odd;
    // The digits are dealt out in turn to two numbers: "123456" gives 135 for the even places and
    // 246 for the odd ones.
    half = half * 10 + uint64_t(stamp[i] - '0');
  }
  const time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The counter tells apart ids made in quick succession. It has 16 bits, so 0 follows 65535, and
  // that one id gets 1 added to its first field.
  const uint16_t count = ++counter;
  const uint32_t wrapped = count == 0 ? 1 : 0;
  const uint32_t field =
      uint32_t(((local.tm_min * 60 + local.tm_hour) * 24 + local.tm_yday) * 366 + local.tm_year) + wrapped + 2266;
  std::string machine;
  // Separators are dropped and letters made small, so "A1:B2" contributes "a1b2". Twelve zeros
  // stand in when there is no address.
  for (const char c : GetMacAddress().value_or(""))
    if (std::isxdigit(static_cast<unsigned char>(c))) machine += char(std::tolower(static_cast<unsigned char>(c)));
  if (machine.empty()) machine = "000000000000";
  // The remainder fits each half into four hex digits: 70000 leaves 4464, printed as 1170. With a
  // six-byte address the result has the 8-4-4-4-12 shape of a UUID.
  return StringPrintf("%08x-%04x-%04x-%04x-%s", field, unsigned(odd % 65536), unsigned(even % 65536), unsigned(count),
                      machine.c_str());
}
