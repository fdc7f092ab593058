/*
 * Turns "logger.conf" into one rule set per sink and matches logger names against those sets.
 * loadConfig drives the reading: it sets the root's write threshold, parses the file, fills the
 * sets through readConfigRules and has the root re-resolve the tree. resolveConfigRules picks the
 * winning rule for one category in one set. The describe functions go the other way and turn rules
 * and loggers back into text. The sets are shared by the whole process, and loadConfig changes
 * them under the logger tree's lock.
 */
#include "tevra/base/logger_config.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tevra/base/product.h"
#include "tevra/base/settings.h"

namespace Dlm {

namespace {

/// The level of a short level name, any case; -1 for anything else.
int levelOf(const std::string& text) {
  // The index is the LogLevel value. Only these short names match, so "warn" gives 3 but "Warning"
  // gives -1.
  static const char* names[] = {"Trace", "Debug", "Info", "Warn", "Error", "Fatal", "Off"};
  for (int level = 0; level < 7; ++level) {
    const std::string name = names[level];
    if (name.size() == text.size() && std::equal(name.begin(), name.end(), text.begin(),
                                                 [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return level;
  }
  return -1;
}

std::string levelName(int level) { return logLevelName(level, false); }

}  // namespace

ConfigRules& configRules(LogSink sink) {
  // Callers get a reference to the live set, not a copy, so reading or changing it belongs under
  // the tree's lock. The clamp keeps an out-of-range sink inside the array.
  static ConfigRules sets[3];
  return sets[std::clamp(static_cast<int>(sink), 0, 2)];
}

void resolveConfigRules(const ConfigRules& rules, const std::string& category, int& threshold, std::string& fileName,
                        int& append) {
  // An empty category is looked up as "default", the name readConfigRules gives to a rule whose
  // own name is empty.
  const std::vector<std::string> wanted = splitLoggerName(category.empty() ? "default" : category);
  int best = -1, bestExact = -1;
  for (const auto& [name, rule] : rules) {
    const int m = static_cast<int>(rule.components.size());
    // A rule matches as a prefix: it may have fewer components than the category but not more.
    // Once a rule has matched, shorter ones are passed over.
    if (m > static_cast<int>(wanted.size()) || m < best) continue;
    int exact = 0;
    bool applies = true;
    for (int i = 0; i < m && applies; ++i) {
      // Components are compared one by one, so a wildcard does not reach across a dot. Literal
      // matches are counted to rank rules of equal length.
      if (rule.components[i] == wanted[i])
        ++exact;
      else
        applies = fnmatch(rule.components[i].c_str(), wanted[i].c_str(), FNM_PATHNAME | FNM_NOESCAPE) == 0;
    }
    // For "GPUTracker.Sub", "*.Sub" matches 2 components, 1 exactly; "GPUTracker" is then too
    // short; "GPUTracker.*" ties and, coming later in name order, takes the threshold;
    // "GPUTracker.Sub", with 2 exact, takes it last.
    if (!applies || (m == best && exact < bestExact)) continue;
    threshold = rule.level;
    // A longer rule that gives a file or append flag replaces the value found so far; one of equal
    // length only fills a value still missing. A rule that gives neither leaves both as they are.
    if (!rule.fileName.empty() && (m > best || fileName.empty())) fileName = rule.fileName;
    if (rule.append != 2 && (m > best || append == 2)) append = rule.append == 1;
    bestExact = exact;
    best = m;
  }
}

bool readConfigRules(const nlohmann::json& object, const std::string& prefix, ConfigRules& rules) {
  if (!object.is_object()) return false;
  for (const auto& [member, value] : object.items()) {
    const std::string name = prefix.empty() ? member : prefix + "." + member;
    // Nesting only builds the dotted name: {"A": {"B": "Info"}} yields the rule "A.B".
    if (value.is_object()) {
      readConfigRules(value, name, rules);
      continue;
    }
    ConfigRule rule;
    nlohmann::json levelValue = value;
    if (value.is_array()) {
      levelValue = value.empty() ? nlohmann::json() : value[0];
      if (value.size() > 1 && value[1].is_string()) rule.fileName = value[1].get<std::string>();
      // A third element that is anything but true gives 0; the flag stays 2 only when there is no
      // third element.
      if (value.size() > 2) rule.append = value[2].is_boolean() && value[2].get<bool>() ? 1 : 0;
    }
    rule.level = levelOf(levelValue.is_string() ? levelValue.get<std::string>() : std::string());
    // Without a valid level the whole rule is dropped, its file and flag included, and reading
    // goes on with the next member. An empty array ends here too, through its null level.
    if (rule.level < 0) continue;
    const std::string ruleName = name.empty() ? "default" : name;
    rule.components = splitLoggerName(ruleName);
    rules[ruleName] = std::move(rule);
  }
  return true;
}

nlohmann::ordered_json describeLogger(const Logger& logger, bool recursive) {
  nlohmann::ordered_json out;
  out["id"] = logger.id();
  out["category"] = logger.qualifiedName();
  out["filename"] = logger.fileName();
  out["append"] = logger.append() != 0;
  out["write"] = levelName(logger.level(0));
  out["report"] = levelName(logger.level(1));
  out["exception"] = levelName(logger.level(2));
  if (recursive) logger.forEachChild([&](const Logger& child) { out[child.id()] = describeLogger(child, true); });
  return out;
}

// The path follows the current product id, so setProductId has to run first; until then the folder
// is "INVALID PRODUCT".
std::string loggerConfigPath() { return Settings::applicationDataFile(productName() + "/logger.conf"); }

void loadConfig() {
  Logger& root = Logger::root();
  // Set before the file is looked for, so this threshold holds even when the file is absent, empty
  // or malformed. Those early returns leave the rule sets as they were.
  root.setLevel(WriteSink, Settings::loggingThreshold(), true);
  Logger* config = Logger::getLogger("Logger.Config");
  const std::string path = loggerConfigPath();
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  if (text.empty()) return;
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    config->logMessage(Error, "logger.conf file JSON error: " + path + " - " + error.what() +
                                  ", (offset: " + std::to_string(error.byte) + ")");
    return;
  }
  if (document.is_null()) {
    config->logMessage(Error, "Bad logger.conf file: " + path);
    return;
  }
  if (!document.is_object()) {
    config->logMessage(Error, "logger.conf file not a JSON object: " + path);
    return;
  }
  const char* sinks[] = {"write", "report", "exception"};
  // Held from the first rule read until the tree is re-resolved, so nobody else holding the lock
  // meets half-filled sets.
  const auto tree = Logger::lockTree();
  // The index is cast to LogSink, so the names above must keep the enum's order.
  for (int sink = 0; sink < 3; ++sink)
    if (document.contains(sinks[sink]) && document[sinks[sink]].is_object())
      readConfigRules(document[sinks[sink]], "", configRules(static_cast<LogSink>(sink)));
  root.applyConfigRules();
}

std::string describeRules(const ConfigRules& rules) {
  std::string out;
  for (const auto& [name, rule] : rules) {
    if (!out.empty()) out += ",\n";
    // A rule that gives no append flag shows true: an unset flag appends.
    out += "\t\"" + name + "\" : [ \"" + levelName(rule.level) + "\", \"" + rule.fileName + "\", " +
           (rule.append == 0 ? "false" : "true") + " ]";
  }
  return out;
}

std::string describeConfiguration(const Logger& logger, bool recursive) {
  if (&logger == &Logger::root() && Logger::getLogger("Logger.Config")->isEnabled(Debug)) {
    // logUnfiltered logs at Off, the highest level, so the Debug test above is what decides
    // whether the rules are written, not these loggers' own thresholds.
    Logger::getLogger("Logger.Config.Write")->logUnfiltered(describeRules(configRules(WriteSink)));
    Logger::getLogger("Logger.Config.Report")->logUnfiltered(describeRules(configRules(ReportSink)));
    Logger::getLogger("Logger.Config.ReportException")->logUnfiltered(describeRules(configRules(ExceptionSink)));
  }
  return describeLogger(logger, recursive).dump(4);
}

void logInitialConfiguration() {
  static std::once_flag once;
  // The one run is used up even when Debug is not admitted, so lowering the threshold later does
  // not bring the description back.
  std::call_once(once, [] {
    if (Logger::getLogger("Logger.Config")->isEnabled(Debug))
      Logger::getLogger("Logger.Initial")->logUnfiltered(describeConfiguration(Logger::root(), true));
  });
}

}  // namespace Dlm
