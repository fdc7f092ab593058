// Control ids of exporting, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 20: new ids take 18000 to 18299 (see resource_symbols.h).
#pragma once
