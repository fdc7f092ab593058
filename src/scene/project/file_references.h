#pragma once

#include <string>
#include <vector>

#include "scene/db/address.h"

class MrvI;

/// An input file that a project names and that could not be found, with every place of the scene that names it.
struct RemapRequest {
  std::string label;        ///< The kind of file, as the user is told.
  std::string path;         ///< The missing path, as stored.
  std::string replacement;  ///< Filled in by the dialog; empty while the file stays missing.
  std::vector<Address> references;
};

/// Looks for every file that a just-opened project names and that isn't there: relative to where the project was and
/// now is, and then with the user's help. Returns false when the user cancels.
bool RemapProjectFiles(MrvI& scene);
