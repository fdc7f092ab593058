/*
 * Makes a uniquely named folder under the system's temporary directory and deletes its whole tree
 * when the owning object is destroyed.
 */
#include "support/core/test_folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

std::string TestSourceFolder() { return MV_SOURCE_FOLDER; }

std::string TestProgramFolder() { return MV_PROGRAM_FOLDER; }

TempFolder::TempFolder() : path_(fs::temp_directory_path() / "moravelle-XXXXXX") {
  // mkdtemp replaces the X's in place, so path_ holds the real name only after this succeeds.
  if (!mkdtemp(path_.data())) throw std::runtime_error("Cannot create " + path_);
}

TempFolder::~TempFolder() {
  // With an error code, a failed removal doesn't throw out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempFolder::Write(std::string_view name, std::string_view bytes) const {
  const fs::path path = File(name);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string TempFolder::Read(std::string_view name) const {
  std::ifstream file(File(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}
