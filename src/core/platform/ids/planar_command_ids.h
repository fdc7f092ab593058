// Menu command ids of planar tracking, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 12: new ids take 44400 to 44599 (see resource_symbols.h).
#pragma once
