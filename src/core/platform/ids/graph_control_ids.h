// Control ids of the graph editor, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 5: new ids take 13500 to 13799 (see resource_symbols.h).
#pragma once
