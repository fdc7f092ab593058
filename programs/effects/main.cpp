// The effects host: runs an effect plug-in outside the main program and answers it over the effects protocol.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("effects\n");
    return 0;
  }
  return 0;
}
