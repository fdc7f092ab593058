#include "script/lang/builtins/builtins.h"

#include "script/lang/interp.h"

void RegisterBuiltIns(TslInterp& interp) {
  for (const auto family :
       {RegisterStringBuiltIns, RegisterUTF8BuiltIns, RegisterFileBuiltIns, RegisterFormatBuiltIns,
        RegisterSystemBuiltIns, RegisterMathBuiltIns, RegisterMakerBuiltIns, RegisterBlobBuiltIns}) {
    family(interp);
  }
  interp.GetGlobal("Pi").Assign(NewDoubleThing(interp, kPi));
  interp.GetGlobal("true").Assign(NewBooleanThing(interp, true));
  interp.GetGlobal("false").Assign(NewBooleanThing(interp, false));
}
