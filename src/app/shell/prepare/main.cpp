// prepare-user-folder DIR: makes DIR a user folder in which the program starts without a question and admits Python
// scripts to its command port. For tests and tools; DIR must be new or empty.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/shell/application.h"
#include "core/base/files.h"
#include "core/os/file_system.h"

int main(int argc, char** argv) {
  // A word that looks like an option (such as --help) is not taken for a folder's name.
  if (argc != 2 || !*argv[1] || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: prepare-user-folder DIR\n");
    return 2;
  }
  const std::string folder = argv[1];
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
    PrepareUnattendedUserFolder();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "prepare-user-folder: %s\n", error.what());
    return 1;
  }
  return 0;
}
