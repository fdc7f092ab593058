// Menu command ids of calibration, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 27: new ids take 47400 to 47599 (see resource_symbols.h).
#pragma once
