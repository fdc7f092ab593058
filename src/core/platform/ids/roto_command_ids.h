// Menu command ids of rotoscoping, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 13: new ids take 44600 to 44799 (see resource_symbols.h).
#pragma once
