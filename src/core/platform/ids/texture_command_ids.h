// Menu command ids of texture extraction, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 25: new ids take 47000 to 47199 (see resource_symbols.h).
#pragma once
