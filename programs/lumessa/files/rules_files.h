// Where the rules live and how the engine starts from them: it loads its saved world in one step while the ground and
// house rules it was built from are unchanged, and otherwise rebuilds from the ground rules and the rule texts, the
// user's own rules coming back from "my rules".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumessa {

class RCLWorld;

/// Builds the rule base at start; answers whether the XML read succeeded.
bool LoadRulesAtStart(RCLWorld& world);
/// Writes the world file and the user's own rules. Nothing when no world file is known.
void SaveRules(RCLWorld& world);

/// The definition sentences of the rules, in save order: the text of a rule archive and of the user's rules file.
std::string ArchiveRulesText(RCLWorld& world, const std::vector<class Rule*>& rules);

/// The last-write time of a file (100-ns ticks since 1601), 0 when it can't be opened.
int64_t RulesFileTime(const std::string& path);

struct RulesHeader {
  double version = 0;
  int64_t groundTime = 0, houseSTime = 0, houseUTime = 0;
};
/// The attributes of the second line of a rules XML file; zeros for what is missing.
RulesHeader ScanRulesHeader(const std::string& path);

struct RulesPaths {
  std::string groundSystem, groundUser, world, worldBackup, houseSystem, houseUser, secret, myRules, myRulesBackup,
      myTweaks;
};
RulesPaths RulesFilePaths(const std::string& programFolder, const std::string& userFolder);

}  // namespace lumessa
