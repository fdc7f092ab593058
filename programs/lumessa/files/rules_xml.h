// Whole rule sets in XML: the ground rules that come with the program and the world file in which the engine saves
// every rule it holds.
#pragma once

#include <string>

#include "core/base/xml.h"
#include "programs/lumessa/engine/rule_value.h"

namespace lumessa {

class Rule;

/// The build number written into the files; a file from a later build is refused.
inline constexpr int kLumessaBuild = 5543;

/// Writes every rule (active, then inactive) through a temporary file; true when the file was written and checked.
bool WriteRulesXml(RCLWorld& world, const std::string& path);
/// Adds the rules of a file; false when it can't be read or parsed, has another root or comes from a later build.
bool ReadRulesXml(RCLWorld& world, const std::string& path);
void WriteXTreeXml(RCLWorld& world, XmlNode& parent, const RuleValue* node);
ValuePtr ReadXTreeXml(RCLWorld& world, const XmlNode& element);
/// The `Rule` element of one rule.
XmlNodePtr RuleToXml(RCLWorld& world, const Rule& rule);

}  // namespace lumessa
