// The NAME=VALUE options that describe a rendered shot, shared by the programs that render one and that compare a
// solve with it.
#pragma once

#include <map>
#include <stdexcept>
#include <string>

#include "support/core/shot_renderer.h"

/// Sets one option; throws std::logic_error for an unknown name or a value out of range.
inline void SetShotOption(synth::ShotOptions& options, const std::string& name, const std::string& value) {
  using synth::Move;
  // An unknown move makes at() throw std::out_of_range, which is a std::logic_error, so callers
  // handle it like any other bad option.
  const std::map<std::string, Move> moves = {
      {"dolly", Move::Dolly}, {"orbit", Move::Orbit}, {"handheld", Move::HandHeld},    {"walk", Move::Walk},
      {"pan", Move::Pan},     {"still", Move::Still}, {"full-orbit", Move::FullOrbit}, {"drive", Move::Drive},
      {"sweep", Move::Sweep}};
  // These pointers lead into the caller's options, so the map must be built anew on each call; a
  // static one would keep writing to the first caller's object.
  const std::map<std::string, int*> counts = {
      {"width", &options.width}, {"height", &options.height}, {"frames", &options.frames}};
  // The last branch looks up here whatever name no earlier branch took, and at() throws for an
  // unknown one. A new option of type double needs just an entry here.
  const std::map<std::string, double*> numbers = {{"pace", &options.pace},          {"fov", &options.fov},
                                                  {"final-fov", &options.finalFov}, {"distortion", &options.distortion},
                                                  {"noise", &options.noise},        {"eye-offset", &options.eyeOffset},
                                                  {"exposure", &options.exposure},  {"shake", &options.shake},
                                                  {"shutter", &options.shutter},    {"look-down", &options.lookDown}};
  if (name == "move") {
    options.move = moves.at(value);
  } else if (name == "seed") {
    options.seed = std::stoi(value);
  } else if (name == "moving-object" || name == "panoramic") {
    (name == "panoramic" ? options.panoramic : options.movingObject) = std::stoi(value);
  } else if (name == "crf") {
    // The value is stored before it is tested: crf=52 throws, but leaves 52 in the options, so
    // they shouldn't be used after a throw.
    if ((options.crf = std::stoi(value)) < 0 || options.crf > 51) throw std::out_of_range(name);
  } else if (counts.contains(name)) {
    if ((*counts.at(name) = std::stoi(value)) < 1) throw std::out_of_range(name);
  } else {
    *numbers.at(name) = std::stod(value);
    // Written as a negated range so that "nan", which std::stod accepts, is refused as well: both
    // comparisons are false for it.
    if (name == "shutter" && !(options.shutter >= 0 && options.shutter <= 1)) throw std::out_of_range(name);
  }
}
