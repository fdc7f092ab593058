// Entry points of the phase-graph sentences of the assistant, which are not built yet: each fails at once, whether or
// not the main program is there, and looks at nothing it was given. Whoever builds them deletes this file.
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {
namespace {

ValuePtr NotYet() { return RuleValue::Error("Sorry, not implemented"); }

}  // namespace

ValuePtr PHcreate(Rule*, RuleValue&, ValuePtr*, RCLWorld&) { return NotYet(); }
ValuePtr PHforget(Rule*, RuleValue&, ValuePtr*, RCLWorld&) { return NotYet(); }
ValuePtr PHconnct(Rule*, RuleValue&, ValuePtr*, RCLWorld&) { return NotYet(); }
ValuePtr PHdiscon(Rule*, RuleValue&, ValuePtr*, RCLWorld&) { return NotYet(); }

}  // namespace lumessa
