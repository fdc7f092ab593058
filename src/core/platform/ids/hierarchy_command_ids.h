// Menu command ids of the hierarchy view, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 6: new ids take 43200 to 43399 (see resource_symbols.h).
#pragma once
