// Control ids of the constraints, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 16: new ids take 16800 to 17099 (see resource_symbols.h).
#pragma once
