// Smoothing a solved path or field of view, channel by channel, with the frequencies and strengths keyed on the
// object. Which channels are filtered is OBJ_FILTCTL: bits 0-5 the path channels, 6 the field of view, 7 the distance
// from the camera.
#pragma once

#include <span>

class MrvI;
class Phase;

/// Filters `input` (one value a frame) into `output`: each frame is pulled toward a low-pass estimate whose cut-off is
/// that frame's frequency in Hz, by that frame's strength from 0 (none) to 1. `rate` is in frames a second.
void FilterChannel(std::span<const double> input, std::span<double> output, std::span<const double> frequencies,
                   std::span<const double> strengths, double rate);

/// Filters the object's path channels chosen by OBJ_FILTCTL over first..last (-1: the shot's ends), then its distance
/// when bit 7 is set. The phase variants write the phase's solved path; the scene ones the seed path with `seed`.
void FilterObjPath(Phase& phase, int object, int first, int last);
void FilterObjDistance(Phase& phase, int object, int first, int last);
void FilterObjFOV(Phase& phase, int object, int first, int last);
void FilterObjPath(MrvI& scene, int object, bool seed, int first, int last);
void FilterObjDistance(MrvI& scene, int object, bool seed, int first, int last);
void FilterObjFOV(MrvI& scene, int object, bool seed, int first, int last);
