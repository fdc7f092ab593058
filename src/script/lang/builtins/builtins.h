// The built-in library. Unless its description names a message, a function called with the wrong arguments reports
// nothing and gives an empty string, 0 or null.
#pragma once

class TslInterp;

/// All of the families below, and Pi, true and false.
void RegisterBuiltIns(TslInterp& interp);

void RegisterStringBuiltIns(TslInterp& interp);
void RegisterUTF8BuiltIns(TslInterp& interp);
void RegisterFileBuiltIns(TslInterp& interp);
void RegisterFormatBuiltIns(TslInterp& interp);
void RegisterSystemBuiltIns(TslInterp& interp);
void RegisterMathBuiltIns(TslInterp& interp);
void RegisterMakerBuiltIns(TslInterp& interp);
void RegisterBlobBuiltIns(TslInterp& interp);
