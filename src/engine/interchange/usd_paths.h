// Paths that the USD interchange makes from the texts a scene stores.
#pragma once

#include <filesystem>
#include <string_view>

/// The text's bytes as they stand, with no change of encoding: a mesh's vertex-cache file name, for one.
std::filesystem::path PathFromText(std::string_view text);
