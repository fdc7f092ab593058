// Preferences of reading footage, spelled as the keys that scripts use. Scripts and the command port exchange
// the numbers, so they never change. Labels, ranges, choices and defaults are in the table (pref_table.h).
// New preferences of this area take 700 to 749.
#pragma once

#include "core/prefs/pref_id.h"

namespace Pref {

// Image Input
inline constexpr PrefId maxcache{116};
// The entries stand by subject, not by number, so neighbours do not show which numbers are free.
// The other id headers draw on the same numbering: 16 is first1 here, while 14 and 18 belong to
// the interface.
inline constexpr PrefId defaultFPS{327};
inline constexpr PrefId simpleShot{440};
inline constexpr PrefId stdFrameRates{441};
inline constexpr PrefId matchFNO{61};
// Also reached as PREF_STARTFRM, so a search for uses needs both spellings.
inline constexpr PrefId first1{16};
inline constexpr PrefId burnwhat{476};
inline constexpr PrefId burnCamera{478};
inline constexpr PrefId burnPerspective{479};
inline constexpr PrefId burnPreview{480};
inline constexpr PrefId burnSaveSeq{481};
inline constexpr PrefId keepMissingRez{485};
inline constexpr PrefId rivadaByDefault{486};
inline constexpr PrefId framesInFlight{435};
inline constexpr PrefId readsInFlight{434};
inline constexpr PrefId read1f{70};
inline constexpr PrefId rawcache{381};
inline constexpr PrefId prefetchEna{32};
inline constexpr PrefId noFlushMsg{256};
inline constexpr PrefId autoSqueeze{496};
inline constexpr PrefId autoVR{344};
inline constexpr PrefId alphaSuffix{234};
inline constexpr PrefId save16{12};
inline constexpr PrefId expose{13};
inline constexpr PrefId mincacheshot{192};
inline constexpr PrefId maxcacheshot{193};
inline constexpr PrefId maxdiskcache{194};
inline constexpr PrefId diskCacheIs8Bit{195};
inline constexpr PrefId writeIFL{60};
inline constexpr PrefId writeIndex{354};
inline constexpr PrefId rdrthread{191};
inline constexpr PrefId cinemaDNGrules{267};
inline constexpr PrefId initResample{483};
inline constexpr PrefId lens{508};
inline constexpr PrefId enableRolling{114};
inline constexpr PrefId rollingShutter{115};
// The width and its units are separate preferences, 5 and 29; writing one number leaves the other
// as it was.
inline constexpr PrefId defaultPlateWidth{5};
inline constexpr PrefId defaultPlateWidthUnits{29};
inline constexpr PrefId advnetWinSize{425};
inline constexpr PrefId advnetBkSize{424};

// ARRIRAW
inline constexpr PrefId arriGPU{427};
// Each raw section has its own InFlight number, 426, 430 and 436, apart from the general
// framesInFlight, 435.
inline constexpr PrefId arriInFlight{426};
inline constexpr PrefId arriNWorkers{428};
inline constexpr PrefId arriCPUThreads{429};

// Blackmagic RAW
inline constexpr PrefId bmdGPU{431};
inline constexpr PrefId bmdInFlight{430};
inline constexpr PrefId bmdNBuffers{432};
inline constexpr PrefId ignoreBMDaspect{433};

// RED RAW
inline constexpr PrefId redTCselect{482};
// The numbers of this section are scattered over 306 to 311, 436, 437, 482 and 509, so a loop over
// one span cannot stand for it.
inline constexpr PrefId redGPU{509};
inline constexpr PrefId redDevice{311};
inline constexpr PrefId redInFlight{436};
inline constexpr PrefId redNWorkers{437};
inline constexpr PrefId redConFrame{308};
inline constexpr PrefId redGpuPool{307};
inline constexpr PrefId redMemPool{306};
inline constexpr PrefId redImage{310};
inline constexpr PrefId redThread{309};

}  // namespace Pref

// Second names outside the namespace. Each copies the id above, so PREF_PLATE and
// Pref::defaultPlateWidth both mean 5, and an alias takes no new number.
inline constexpr PrefId PREF_PLATE = Pref::defaultPlateWidth;
inline constexpr PrefId PREF_SAVE16 = Pref::save16;
inline constexpr PrefId PREF_EXPOSE = Pref::expose;
inline constexpr PrefId PREF_STARTFRM = Pref::first1;
// This is the units, 29; the width is PREF_PLATE.
inline constexpr PrefId PREF_MMorIN = Pref::defaultPlateWidthUnits;
inline constexpr PrefId PREF_PREFETCHENA = Pref::prefetchEna;
inline constexpr PrefId PREF_WIFL = Pref::writeIFL;
inline constexpr PrefId PREF_MATCHFNO = Pref::matchFNO;
inline constexpr PrefId PREF_READ1F = Pref::read1f;
