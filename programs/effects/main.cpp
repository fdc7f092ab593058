// Runs the lens-distortion and image-mapper effects on image files, as a compositing host would run them:
//   effects lens [options] INPUT OUTPUT
//   effects mapper [--filter N] MAP IMAGE OUTPUT
//   effects about lens|mapper      (the effect's About box, its carriage returns as line breaks)
// Images are .pfm (float) or .ppm (8 or 16 bits); --depth 8, 16 or 32 picks the project's depth.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "programs/effects/file_host.h"

namespace {

// Exit status 2 marks a command line that can't be understood; main returns 1 when reading,
// rendering or writing fails.
int Usage() {
  std::fprintf(stderr,
               "usage: effects lens [--mode remove|apply] [--filter 1-6] [--quadratic K] [--cubic K] [--quartic K]\n"
               "                    [--zoom Z] [--aspect A] [--distorted WxH] [--undistorted WxH] [--depth 8|16|32]\n"
               "                    INPUT OUTPUT\n"
               "       effects mapper [--filter 1-6] [--depth 16|32] MAP IMAGE OUTPUT\n"
               "       effects about lens|mapper\n"
               "The coefficients are those of the effect's sliders, a thousand times the polynomial's.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("effects\n");
    return 0;
  }
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "about") == 0) {
    if (argc != 3 || (std::strcmp(argv[2], "lens") != 0 && std::strcmp(argv[2], "mapper") != 0)) return Usage();
    // AboutText gives one of two alternatives by position: index 0 is the text, index 1 the error
    // message, which ends the program with status 1.
    const auto about = fx::AboutText(std::strcmp(argv[2], "lens") == 0 ? fx::EffectKind::Lens : fx::EffectKind::Mapper);
    if (about.index() == 1) {
      std::fprintf(stderr, "%s\n", std::get<1>(about).c_str());
      return 1;
    }
    std::string text = std::get<0>(about);
    for (char& c : text)
      if (c == '\r') c = '\n';
    std::printf("%s\n", text.c_str());
    return 0;
  }
  fx::EffectJob job;
  const std::string which = argv[1];
  if (which == "lens")
    job.kind = fx::EffectKind::Lens;
  else if (which == "mapper")
    job.kind = fx::EffectKind::Mapper;
  else
    return Usage();
  const bool lens = job.kind == fx::EffectKind::Lens;
  fx::PF_PixelFormat format = fx::PF_PixelFormat::ARGB128;
  std::vector<std::string> files;
  // An argument that begins with two dashes is an option and takes the next argument as its value,
  // whatever that looks like, so "--cubic -5" reads -5 as the coefficient. Other arguments are
  // files, kept in order, and options may stand before, between or after them.
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option.rfind("--", 0) != 0) {
      files.push_back(option);
      continue;
    }
    // An option that comes last has no value to take.
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    int w = 0, h = 0;
    // The index into job.values is the effect's parameter number; the mapper reads its filter from
    // number 2 as well. Any mode but "apply" means remove, and any depth but 8 or 16 means float.
    // A size that doesn't scan as two numbers around an x, such as "1920", fails its own
    // condition, matches no later one and ends in the usage text.
    if (option == "--mode")
      job.values[1].value = std::strcmp(value, "apply") == 0 ? 2 : 1;
    else if (option == "--filter")
      job.values[2].value = std::atoi(value);
    else if (option == "--quadratic")
      job.values[3].value = std::atof(value);
    else if (option == "--cubic")
      job.values[4].value = std::atof(value);
    else if (option == "--quartic")
      job.values[5].value = std::atof(value);
    else if (option == "--zoom")
      job.values[6].value = std::atof(value);
    else if (option == "--aspect")
      job.values[8].value = std::atof(value);
    else if ((option == "--distorted" || option == "--undistorted") && std::sscanf(value, "%dx%d", &w, &h) == 2)
      job.values[option == "--distorted" ? 7 : 9] = {double(w), double(h)};
    else if (option == "--depth")
      format = std::atoi(value) == 8    ? fx::PF_PixelFormat::ARGB32
               : std::atoi(value) == 16 ? fx::PF_PixelFormat::ARGB64
                                        : fx::PF_PixelFormat::ARGB128;
    else
      return Usage();
  }
  // The lens takes an input and an output, the mapper a map, an image and an output. Checking the
  // count here makes the fixed indexes below valid.
  if (files.size() != (lens ? 2u : 3u)) return Usage();
  // Images are read only after the whole command line, so --depth applies wherever it stands, and
  // both of the mapper's images get the same format.
  auto layer = fx::ReadImageFile(files[0], format);
  if (auto* error = std::get_if<std::string>(&layer)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  // The first file is the effect's own layer: the lens's picture, or the mapper's distortion map.
  job.layer = std::move(std::get<fx::HostImage>(layer));
  if (!lens) {
    auto image = fx::ReadImageFile(files[1], format);
    if (auto* error = std::get_if<std::string>(&image)) {
      std::fprintf(stderr, "%s\n", error->c_str());
      return 1;
    }
    job.other = std::move(std::get<fx::HostImage>(image));
  }
  auto result = fx::RunEffect(job);
  if (auto* error = std::get_if<std::string>(&result)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  // The output is the last file for both effects. An empty string means that the write succeeded.
  const std::string written = fx::WriteImageFile(files.back(), std::get<fx::HostImage>(result));
  if (!written.empty()) {
    std::fprintf(stderr, "%s\n", written.c_str());
    return 1;
  }
  return 0;
}
