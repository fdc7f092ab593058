// The frame host: reads, for the main program, the footage that only a vendor's kit can decode.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("framehost\n");
    return 0;
  }
  return 0;
}
