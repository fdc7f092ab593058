// Preferences of planar tracking, spelled as the keys that scripts use. Scripts and the command port exchange
// the numbers, so they never change. Labels, ranges, choices and defaults are in the table (pref_table.h).
// New preferences of this area take 850 to 899.
#pragma once

#include "core/prefs/pref_id.h"

namespace Pref {

// Planar Tracking
inline constexpr PrefId plnposmaxsm{219};
inline constexpr PrefId plnrotmaxsm{220};
inline constexpr PrefId plnposmaxhh{221};
inline constexpr PrefId plnrotmaxhh{222};
inline constexpr PrefId plnsclmaxfx{223};
inline constexpr PrefId plnsclmaxzm{224};
inline constexpr PrefId plnhaspmax{225};
inline constexpr PrefId plnposstep{226};
inline constexpr PrefId plnrotstep{227};
inline constexpr PrefId plnsclstep{228};
inline constexpr PrefId plnposallow{229};
inline constexpr PrefId plnrotallow{230};
inline constexpr PrefId plnsclallow{231};
inline constexpr PrefId plnmaxlines{232};
inline constexpr PrefId plnminlinespace{233};

}  // namespace Pref
