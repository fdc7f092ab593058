// Comparisons the USD tests share: two layers value by value (single-precision values to their precision, texts
// whether strings or tokens, properties by name), and what two imports made.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/interchange/usd/usd_layer.h"

class MrvI;

void ExpectSameValue(const UsdValue& a, const UsdValue& b, const std::string& where);
void ExpectSameMetadata(const std::map<std::string, UsdValue>& a, const std::map<std::string, UsdValue>& b,
                        const std::string& where);
void ExpectSamePrim(const UsdPrim& a, const UsdPrim& b, const std::string& where);
void ExpectSameLayer(const UsdLayer& a, const UsdLayer& b, const std::string& where);

/// What an import made: names, kinds, paths and fields of view on every frame, mesh shapes and their hosts.
struct ImportSummary {
  std::vector<std::string> names;
  std::vector<double> numbers;
};
ImportSummary Summarize(MrvI& scene);
void ExpectSameImport(const ImportSummary& a, const ImportSummary& b, const std::string& where);
/// Imports the stage into a scene of its own.
ImportSummary ImportIntoNewScene(const std::string& path, const std::string& options);

/// A point cache of the prim "blob" from frame 1 to `endFrame`, with normals: frame f holds (f/8, 1.5, -2.25),
/// (3, 1e-7, 4) and (-1, -1, f).
bool WriteThreePointCache(const std::string& path, int endFrame, std::string& error);

/// A zip archive of stored members, in order, with its central directory: a USD package.
std::string StoredZipForTest(const std::vector<std::pair<std::string, std::string>>& members);
