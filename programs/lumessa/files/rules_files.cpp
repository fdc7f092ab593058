#include "programs/lumessa/files/rules_files.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/base/files.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_text.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/files/rules_xml.h"
#include "programs/lumessa/files/save_order.h"
#include "programs/lumessa/shell/event_queue.h"

namespace lumessa {
namespace {

std::string PathOf(const std::string& folder, const char* name, const char* extension) {
  return folder + "/" + name + extension;
}

/// The number that follows `attribute="` in the line, or 0.
template <class Number>
Number AttributeIn(const std::string& line, const char* attribute, Number (*read)(const char*)) {
  const std::string key = std::string(attribute) + "=";
  size_t at = line.find(key);
  if (at == std::string::npos) return 0;
  at += key.size();
  if (at < line.size() && (line[at] == '"' || line[at] == '\'')) ++at;
  return read(line.c_str() + at);
}

double ReadDouble(const char* text) { return std::atof(text); }
int64_t ReadInt64(const char* text) { return std::atoll(text); }

bool Differs(double a, double b) { return !(a == b); }

}  // namespace

RulesPaths RulesFilePaths(const std::string& programFolder, const std::string& userFolder) {
  RulesPaths paths;
  paths.groundSystem = PathOf(programFolder, "lumessa_ground_rules", ".xml");
  paths.groundUser = PathOf(userFolder, "lumessa_ground_rules", ".xml");
  paths.world = PathOf(userFolder, "lumessa", ".xml");
  paths.worldBackup = PathOf(userFolder, "lumessa_backup", ".xml");
  paths.houseSystem = PathOf(programFolder, "lumessa_house_rules", ".lma");
  paths.houseUser = PathOf(userFolder, "lumessa_house_rules", ".lma");
  paths.secret = PathOf(userFolder, "lumessa_secret_rules", ".lma");
  paths.myRules = PathOf(userFolder, "lumessa_my_rules", ".lma");
  paths.myRulesBackup = PathOf(userFolder, "lumessa_my_rules_backup", ".lma");
  paths.myTweaks = PathOf(userFolder, "lumessa_my_tweaks", ".lma");
  return paths;
}

int64_t RulesFileTime(const std::string& path) {
  FILETIME time;
  return GetFileModTime(path, &time) ? time.Ticks() : 0;
}

RulesHeader ScanRulesHeader(const std::string& path) {
  RulesHeader header;
  FilePtr file = OpenFile(path, "r");
  if (!file) return header;
  char buffer[4096];
  if (!std::fgets(buffer, sizeof buffer, file.get()) || !std::fgets(buffer, sizeof buffer, file.get())) return header;
  const std::string line = buffer;
  header.version = AttributeIn<double>(line, "rules_version", ReadDouble);
  header.groundTime = AttributeIn<int64_t>(line, "groundTime", ReadInt64);
  header.houseSTime = AttributeIn<int64_t>(line, "houseSTime", ReadInt64);
  header.houseUTime = AttributeIn<int64_t>(line, "houseUTime", ReadInt64);
  return header;
}

bool LoadRulesAtStart(RCLWorld& world) {
  const RulesPaths paths = RulesFilePaths(world.folders.program, world.folders.user);
  const double systemVersion = ScanRulesHeader(paths.groundSystem).version;
  const double userVersion = ScanRulesHeader(paths.groundUser).version;
  const std::string& ground = systemVersion > userVersion || userVersion == 0 ? paths.groundSystem : paths.groundUser;
  const int64_t groundStamp = RulesFileTime(ground);
  const RulesHeader saved = ScanRulesHeader(paths.world);
  const int64_t houseSystem = RulesFileTime(paths.houseSystem), houseUser = RulesFileTime(paths.houseUser);

  bool read = false;
  const bool unchanged =
      saved.groundTime == groundStamp && saved.houseSTime == houseSystem && saved.houseUTime == houseUser;
  if (unchanged) read = ReadRulesXml(world, paths.world);
  // A world file that can't be read (torn, cut short) is rebuilt like a stale one: the user's rules come back from
  // their rules texts. The torn file does not replace the backup.
  const bool worldReadable = unchanged && read;
  if (!worldReadable) {
    if (!unchanged && Differs(saved.version, 0)) MoveFile(paths.world, paths.worldBackup);
    read = ReadRulesXml(world, ground);
    for (const std::string* text :
         {&paths.houseSystem, &paths.houseUser, &paths.secret, &paths.myRules, &paths.myTweaks})
      if (FileLength(*text) > 0) world.queue->Post(text->c_str(), kEventRunFile);
  }
  world.cloudLog->stamp = NewRuleId();
  world.groundStamp = groundStamp;
  world.houseSystemStamp = houseSystem;
  world.houseUserStamp = houseUser;
  RefreshRuleContexts(world);
  world.worldFile = paths.world;
  return read;
}

namespace {

/// The definition sentences of the rules, in save order.
std::string RulesText(RCLWorld& world, std::vector<Rule*> rules) {
  RuleSaveOrder(world, rules);
  std::string text;
  for (Rule* rule : rules) text += RuleDefinitionText(world, *rule);
  return text;
}

/// Writes the text to a temporary file beside `path`; only when that is whole does the old file become the backup
/// and the new one take its place.
bool ReplaceKeepingBackup(const std::string& path, const std::string& backup, const std::string& text) {
  return WriteFileSafely(path, [&](const std::string& temporaryPath) {
    FilePtr file = OpenFile(temporaryPath, "wb");
    if (!file) return false;
    const bool all = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    if (!CloseFile(std::move(file)) || !all) return false;
    if (FileExists(path) && !MoveFile(path, backup)) return false;
    return true;
  });
}

}  // namespace

void SaveRules(RCLWorld& world) {
  if (world.worldFile.empty()) return;
  const std::string folder = world.worldFile.substr(0, world.worldFile.rfind('/'));
  const RulesPaths paths = RulesFilePaths(world.folders.program, folder);
  if (!WriteRulesXml(world, world.worldFile)) {
    // The old world file would load at the next start without the rules made since: set it aside, so that the next
    // start rebuilds and the user's rules come back from their rules text.
    MoveFile(world.worldFile, paths.worldBackup);
  }
  const int64_t token = world.UserToken();
  std::vector<Rule*> mine;
  for (Rule* rule : world.ruleBase->AllRules())
    if (rule->creator == token) mine.push_back(rule);
  ReplaceKeepingBackup(paths.myRules, paths.myRulesBackup, RulesText(world, std::move(mine)));
}

std::string ArchiveRulesText(RCLWorld& world, const std::vector<Rule*>& rules) { return RulesText(world, rules); }

}  // namespace lumessa
