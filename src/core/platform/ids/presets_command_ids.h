// Menu command ids of presets and workflows, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 19: new ids take 45800 to 45999 (see resource_symbols.h).
#pragma once
