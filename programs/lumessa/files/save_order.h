// The order in which rules are written so that they can be read back one by one: by rule id, each rule after the
// rules its `auxdata` names. Rules that keep naming each other are reported as circular and written last.
#pragma once

#include <vector>

namespace lumessa {

class RCLWorld;
class Rule;

void RuleSaveOrder(RCLWorld& world, std::vector<Rule*>& rules);

}  // namespace lumessa
