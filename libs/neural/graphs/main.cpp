// roto-refine-graphs BACKEND_LIBRARY MODELS_FOLDER: writes the roto refine block's graphs into MODELS_FOLDER/roto,
// through the backend module that registers the roto operators they call.
#include <dlfcn.h>

#include <cstdio>

#include "neural/backend/roto_refine_graphs.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: roto-refine-graphs BACKEND_LIBRARY MODELS_FOLDER\n");
    return 2;
  }
  void* backend = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  const auto write =
      backend ? reinterpret_cast<WriteRotoRefineGraphsFunction>(dlsym(backend, kWriteRotoRefineGraphs)) : nullptr;
  if (!write) {
    std::fprintf(stderr, "roto-refine-graphs: %s\n", dlerror());
    return 1;
  }
  char error[512] = "";
  if (write(argv[2], error, sizeof error) != 0) {
    std::fprintf(stderr, "roto-refine-graphs: %s\n", error);
    return 1;
  }
  return 0;
}
