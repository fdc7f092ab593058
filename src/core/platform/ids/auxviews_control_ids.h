// Control ids of the auxiliary views, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 7: new ids take 14100 to 14399 (see resource_symbols.h).
#pragma once
