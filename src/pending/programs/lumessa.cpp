// The assistant's phase-graph sentences, waiting for the host to speak of the phase graph. Each fails at once, whether
// or not the main program is there, and looks at nothing it was given.

#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {

ValuePtr PHcreate(Rule*, RuleValue&, ValuePtr*, RCLWorld&) { return RuleValue::Error("Sorry, not implemented"); }
ValuePtr PHforget(Rule*, RuleValue&, ValuePtr*, RCLWorld&) { return RuleValue::Error("Sorry, not implemented"); }
ValuePtr PHconnct(Rule*, RuleValue&, ValuePtr*, RCLWorld&) { return RuleValue::Error("Sorry, not implemented"); }
ValuePtr PHdiscon(Rule*, RuleValue&, ValuePtr*, RCLWorld&) { return RuleValue::Error("Sorry, not implemented"); }

}  // namespace lumessa
