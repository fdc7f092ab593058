// Paths that the USD interchange makes from the texts a scene stores.
//
// The USD reader and writer are the program's own and need no files installed with it: no plug-in registry, schema
// or resolver data is looked up at run time, so there is no folder of USD resources to find.
#pragma once

#include <filesystem>
#include <string_view>

/// The text's bytes as they stand, with no change of encoding: a mesh's vertex-cache file name, for one.
std::filesystem::path PathFromText(std::string_view text);
