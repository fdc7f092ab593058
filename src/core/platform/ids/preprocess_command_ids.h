// Menu command ids of the image preprocessor, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 10: new ids take 44000 to 44199 (see resource_symbols.h).
#pragma once
