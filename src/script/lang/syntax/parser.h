#pragma once

#include "script/lang/value.h"

class TslLexer;

/// The program that a lexer's tokens make, or null after a syntax error. Defines the script's functions on the way.
TslPtr ParseTessel(TslInterp& interp, TslLexer& lexer);
