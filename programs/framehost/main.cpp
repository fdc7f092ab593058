// The test frame host: pattern clips through the real protocol and shared memory, for tests and for trying the road
// where no vendor's kit is installed.
#include <cstdio>
#include <cstring>

#include "programs/framehost/host_main.h"
#include "programs/framehost/test/test_decoder.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("framehost\n");
    return 0;
  }
  return FrameHostMain(std::vector<std::string>(argv + 1, argv + argc), MakeTestDecoder);
}
