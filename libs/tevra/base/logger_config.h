// The loggers' rules from "logger.conf": for each sink (write, report, exception) a set of rules by dotted logger
// name, whose components may be wildcard patterns. The rule with the most components that matches a logger sets its
// threshold, and the first to name one its file and append flag.
//
// The file is one JSON object; "write", "report" and "exception" each hold rules: a level name ("Trace" .. "Off",
// any case), or [level, file] or [level, file, append], or an object of further rules under the member's name.
#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "tevra/base/logger.h"

namespace Dlm {

struct ConfigRule {
  std::vector<std::string> components;
  int level = Info;
  std::string fileName;
  int append = 2;  ///< 0 false, 1 true, 2 not given
};
using ConfigRules = std::map<std::string, ConfigRule>;

enum LogSink { WriteSink = 0, ReportSink = 1, ExceptionSink = 2 };
/// The process-wide rules of a sink.
ConfigRules& configRules(LogSink sink);

/// Applies the best rule of the set for the category to the threshold, file name and append flag.
void resolveConfigRules(const ConfigRules& rules, const std::string& category, int& threshold, std::string& fileName,
                        int& append);
/// Reads one sink's object of rules under a name prefix: a nested object's rules are named by their full dotted path.
/// False, reading nothing, when it is not an object.
bool readConfigRules(const nlohmann::json& object, const std::string& prefix, ConfigRules& rules);
/// A logger as JSON: id, category, file, append and the three thresholds, then (recursive) its children by id under
/// the tree lock; a child whose id is one of those members replaces that member.
nlohmann::ordered_json describeLogger(const Logger& logger, bool recursive);

/// Where "logger.conf" lies: the product's folder in the application-data folder.
std::string loggerConfigPath();
/// Sets the root's write threshold from the settings, reads "logger.conf" when there is one (its errors are logged
/// on "Logger.Config") and re-resolves every logger.
void loadConfig();
/// One line a rule, in name order: tab, the quoted name, " : " and [ "level", "file", append ]; lines joined by
/// ",\n".
std::string describeRules(const ConfigRules& rules);
/// The logger tree as indented JSON: id, category, file, append and the three thresholds of each. For the root,
/// when "Logger.Config" admits Debug, the three rule sets are first logged on "Logger.Config.Write",
/// "Logger.Config.Report" and "Logger.Config.ReportException".
std::string describeConfiguration(const Logger& logger, bool recursive);
/// Once a process: when "Logger.Config" admits Debug, the whole tree's description goes to "Logger.Initial".
void logInitialConfiguration();

}  // namespace Dlm
