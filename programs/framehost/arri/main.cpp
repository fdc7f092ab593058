// The frame host of ARRI raw MXF clips and .ari stills.
#include "programs/framehost/host_main.h"
#include "programs/framehost/vendor_decoders.h"

int main(int argc, char** argv) {
  return FrameHostMain(std::vector<std::string>(argv + 1, argv + argc), MakeArriDecoder);
}
