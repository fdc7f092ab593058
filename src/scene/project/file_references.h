#pragma once

#include <string>
#include <vector>

#include "scene/db/address.h"

class MrvI;

/// An input file that a project names and that could not be found.
struct MissingFile {
  std::string label;        ///< The kind of file, as the user is told.
  std::string path;         ///< As stored.
  std::string replacement;  ///< Filled in by the dialog; empty while the file stays missing.
  std::vector<Address> places;
};

/// Looks for every file that a just-opened project names and that isn't there: relative to where the project was and
/// now is, and then with the user's help. Returns false when the user cancels.
bool RemapProjectFiles(MrvI& scene);
