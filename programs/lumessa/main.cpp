// The assistant. The main program starts it beside itself with the address of its command port:
//   lumessa -port N -pin P [-min]
#include <cstdio>
#include <cstring>

#include "programs/lumessa/speech/synthesizer.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("lumessa, speaking with %s\n", lumessa::speech::SynthesizerVersion().c_str());
    return 0;
  }
  return 0;
}
