// Menu command ids of the auxiliary views, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 7: new ids take 43400 to 43599 (see resource_symbols.h).
#pragma once
