// What the command-line hosts of the machine-learning targets share: NAME=VALUE settings and the shot they open.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "engine/frames/open_shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"

/// The NAME=VALUE arguments from argv[first] on; false, with a message on standard error, at one that is not.
inline bool NamedArguments(int argc, char** argv, int first, const char* program,
                           std::map<std::string, std::string>& named) {
  for (int i = first; i < argc; ++i) {
    const std::string argument = argv[i];
    const size_t equals = argument.find('=');
    if (equals == std::string::npos) {
      std::fprintf(stderr, "%s: %s is not NAME=VALUE\n", program, argv[i]);
      return false;
    }
    named[argument.substr(0, equals)] = argument.substr(equals + 1);
  }
  return true;
}

/// A new scene with `path` open as its first shot; false, with a message on standard error, when it cannot be opened.
inline bool OpenSceneShot(MrvI& scene, const char* path, const char* program) {
  NewScene(scene);
  if (OpenShot(scene, 0, path)) return true;
  std::fprintf(stderr, "%s: cannot open %s\n", program, path);
  return false;
}
