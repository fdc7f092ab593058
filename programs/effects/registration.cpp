/*
 * Supplies the fixed data a host needs to register and label the two effects. Both the property
 * list and the string lookup branch on the effect kind, so a lens and a mapper share one path and
 * differ only in names, flags and table. The version and flag words are formatted from the
 * header's constants, so a change there reaches the registration by itself.
 */
#include "programs/effects/registration.h"

#include <cstdio>
#include <iterator>

namespace fx {

namespace {

constexpr char kDescription[] = "Moravelle's lens tools for compositing. Copyright Quillon.";

// An entry's position is its index in LookupString, so inserting or reordering entries renumbers
// those after it. Both tables hold the same kinds of text up to index 4 and part ways from there.
constexpr const char* kLensStrings[] = {
    "",
    "Moravelle Distortion",
    kDescription,
    "Error loading suite.",
    "Error releasing suite.",
    "DistortMode",
    "Remove|Apply",
    "FilterType",
    "Built-in|Nearest|BiLinear|Lanczos-2|Lanczos-3|Mitchell-Netravali",
    "DistortionX1000",
    "CubicX1000",
    "QuarticX1000",
    "ZoomFactor",
    "DistortedImgSize",
    "UndistortedImgSize",
    "PixelAspect",
};

constexpr const char* kMapperStrings[] = {
    "",
    "Moravelle Image Mapper",
    kDescription,
    "Error loading suite.",
    "Error releasing suite.",
    "Image to map",
    "FilterType",
    "Built-in|Nearest|BiLinear|Lanczos-2|Lanczos-3|Mitchell-Netravali",
};

// Eight digits are padded with zeros, so 0x40 becomes "0x00000040".
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

uint32_t OutFlagsOf(EffectKind kind) { return kind == EffectKind::Lens ? kLensOutFlags : kMapperOutFlags; }

std::vector<RegistrationProperty> RegistrationProperties(EffectKind kind) {
  const bool lens = kind == EffectKind::Lens;
  return {
      {"kind", "eFKT"},
      {"name", lens ? "Moravelle Legacy Distortion" : "Moravelle Image Mapper"},
      {"catg", "Quillon Moravelle"},
      {"8664", "EntryPointFunc"},
      {"ePVR", "2.0"},
      {"eSVR", "13.28"},
      {"eVER", Hex(kEffectVersion)},
      {"eINF", "0"},
      {"eGLO", Hex(OutFlagsOf(kind))},
      {"eGL2", Hex(kOutFlags2)},
      {"eMNA", lens ? "NORVALIS MvAFXLens" : "NORVALIS MvAFXMapper"},
      {"aeFL", "8"},
      {"eURL", MORAVELLE_EFFECTS_URL},  // the maker's address is a deployment setting, empty by default
  };
}

const char* LookupString(EffectKind kind, int index) {
  // The size is cast to int so that a negative index is compared as signed. The lens table has 16
  // entries: 15 gives "PixelAspect", 16 gives "".
  if (kind == EffectKind::Lens) return index >= 0 && index < int(std::size(kLensStrings)) ? kLensStrings[index] : "";
  return index >= 0 && index < int(std::size(kMapperStrings)) ? kMapperStrings[index] : "";
}

}  // namespace fx
