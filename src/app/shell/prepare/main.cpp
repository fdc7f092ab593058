// prepare-user-folder [--admit-ais] DIR: makes DIR a user folder in which the program starts without a question and
// admits Python scripts to its command port, and AI clients too with --admit-ais (every other permission as shipped).
// For tests and tools; DIR must be new or empty.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/shell/application.h"
#include "core/base/files.h"
#include "core/os/file_system.h"

int main(int argc, char** argv) {
  const bool admitAis = argc == 3 && std::string(argv[1]) == "--admit-ais";
  // A word that looks like an option (such as --help) is not taken for a folder's name.
  const char* given = argc >= 2 ? argv[argc - 1] : "";
  if (argc != 2 + admitAis || !*given || given[0] == '-') {
    std::fprintf(stderr, "usage: prepare-user-folder [--admit-ais] DIR\n");
    return 2;
  }
  const std::string folder = given;
  const uint32_t attributes = GetFileAttributes(folder);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || !ListFolder(folder).empty()) {
      std::fprintf(stderr, "prepare-user-folder: %s is not a new or empty folder\n", folder.c_str());
      return 1;
    }
  }
  try {
    EnsureDirectory(folder);
    setenv("MORAVELLE_USER_FOLDER", folder.c_str(), 1);
    PrepareUnattendedUserFolder(admitAis);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "prepare-user-folder: %s\n", error.what());
    return 1;
  }
  return 0;
}
