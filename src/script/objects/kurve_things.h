// The colour curves of a shot's image preprocessor, for scripts.
#pragma once

#include "script/objects/wrapper.h"

/// `MrvKurveList`: the shot's five curves, from 1, each an `MrvKurve`.
TslPtr NewKurveList(TslInterp& interp, int shot, int line);
