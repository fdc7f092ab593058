/*
 * Groups flagged frames into runs, maps classic lens parameters to their fields and columns, and
 * assembles a frame's lens values from its channels. The lists of channels hold plain pointers
 * into the lens, so ConnectChannels must run after the channels are made, and again if they are
 * moved.
 */
#include "engine/bundle/crank_lens.h"

#include "engine/bundle/crank_model.h"

std::vector<FlagSegment> BuildFlagSegments(const std::vector<uint16_t>& flags, int bit) {
  std::vector<FlagSegment> segments;
  for (int i = 0; i < std::ssize(flags); ++i) {
    if (!(flags[i] & bit)) continue;
    // A gap opens a new run: flags on frames 2, 3 and 5 give 2..4 and 5..6, ends excluded.
    if (segments.empty() || segments.back().end != i) segments.push_back({.first = i});
    segments.back().end = i + 1;
  }
  return segments;
}

double& ClassicValue(LensParams& lens, int param) {
  constexpr double LensParams::*kFields[kClassicParamCount] = {
      &LensParams::quadratic, &LensParams::cubic,        &LensParams::quartic,     &LensParams::centerU,
      &LensParams::centerV,   &LensParams::eccentricity, &LensParams::squashSlope, &LensParams::squashRef};
  return lens.*kFields[param];
}

int CrankLens::ClassicColumn(int param) const {
  switch (param) {
    case kClassicQuadratic: return d2Col;
    case kClassicCubic: return d3Col;
    case kClassicQuartic: return d4Col;
    case kClassicCenterU: return uvctrCol;
    // Without the test, an absent centre would turn -1 into column 0.
    case kClassicCenterV: return uvctrCol < 0 ? -1 : uvctrCol + 1;
    case kClassicEccentricity: return eccCol;
    case kClassicSquashSlope: return squashSlopeCol;
    default: return squashFovCol;
  }
}

LensParams CrankLens::ParamsAt(int i) const {
  LensParams params = lensType == kLensClassic ? classic : DefaultLensParams(lensType);
  params.advLensType = lensType;
  params.squeeze = squeeze;
  for (size_t k = 0; k < channels.size(); ++k) params.advParams[k] = channels[k].ValueAt(i);
  return params;
}

CrankLens* CrankLens::Partner() const {
  const CrankObject* other = cameraRec ? cameraRec->Partner() : nullptr;
  // Null also when both eyes share this lens.
  return other && other->lens != this ? other->lens : nullptr;
}

void CrankLens::MarkValid(int i) {
  // Must precede setting the flag, so that a frame marked twice is counted once.
  lensValidCount += !lensValid[i];
  lensValid[i] = true;
  for (SolveChannel* channel : AllChannels()) channel->RecordFrame(i);
}

std::vector<SolveChannel*> CrankLens::AllChannels() {
  std::vector<SolveChannel*> all;
  for (SolveChannel& channel : channels) all.push_back(&channel);
  if (anaDistChannel) all.push_back(anaDistChannel.get());
  if (drivenChannel) all.push_back(drivenChannel.get());
  return all;
}

void CrankLens::ConnectChannels() {
  frameChannels.clear();
  for (SolveChannel* channel : AllChannels()) {
    if (channel->mode == SolveChannel::Mode::Driven) channel->driver = drivenChannel.get();
    if (channel->mode != SolveChannel::Mode::ByFrame) continue;
    // The channel's place in `frameChannels`, so it is taken before the push.
    channel->frameColumn = static_cast<int>(frameChannels.size());
    frameChannels.push_back(channel);
  }
}
