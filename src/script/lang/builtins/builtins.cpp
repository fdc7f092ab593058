/*
 * Fills an interpreter with the built-in library: the families run one by one in the order listed,
 * then the three constants are assigned, and the UTF-8 functions are registered last.
 */
#include "script/lang/builtins/builtins.h"

#include "script/lang/interp.h"

void RegisterBuiltIns(TslInterp& interp) {
  for (const auto family :
       {RegisterStringBuiltIns, RegisterFileBuiltIns, RegisterFormatBuiltIns, RegisterSystemBuiltIns,
        RegisterMathBuiltIns, RegisterMakerBuiltIns, RegisterBlobBuiltIns}) {
    family(interp);
  }
  interp.GetGlobal("Pi").Assign(NewDoubleThing(interp, kPi));
  interp.GetGlobal("true").Assign(NewBooleanThing(interp, true));
  interp.GetGlobal("false").Assign(NewBooleanThing(interp, false));
  // The UTF-8 functions come after every other built-in name.
  RegisterUTF8BuiltIns(interp);
}
