#include "engine/tracking/tracking_services.h"

// Without a model, a neural tracker finds nothing.
std::optional<MvPoint> MatchLearnedTracker(MrvI&, const TrackRequest&, const TrackWindow*) { return std::nullopt; }
