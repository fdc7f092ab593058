#pragma once

#include <string>

class MrvI;

/// Adds every item of `source` to `destination`, with fresh ids, unique names and all references intact. The caller
/// holds a whole-tree transaction on the destination, and throws the source away afterwards.
void MergeScene(MrvI& destination, MrvI& source, bool makeTrackerNamesUnique);

/// Merges a project file as the undo step "File Merge". False, with nothing changed, when the file can't be opened.
bool MergeProjectFile(MrvI& destination, const std::string& path, bool makeTrackerNamesUnique, bool quiet);
