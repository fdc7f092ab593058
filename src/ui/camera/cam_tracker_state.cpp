// What the tracker drawing of both painters works out alike: line width, search box centre, flash phase and radar
// deviation.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/autotrack/tools/solved_views.h"
#include "engine/tracking/track_guess.h"
#include "scene/items/scene_db.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_view.h"
#include "ui/window/main_window.h"

int TrackerLineWidth(const CamView& view) { return PrefInt(view.largeIcons ? Pref::fineLineWidth : Pref::thicker); }

// Working the guess out fits a curve to the neighbouring keys, the larger part of drawing a
// tracker, so the answers are kept, for playing a shot over and over, until the scene's next edit; not while a
// transaction is open, whose writes don't move the edit serial yet.
bool CamSearchGuess(const CamView& view, int tracker, int frame, MvPoint& guess) {
  constexpr size_t kRemembered = 1 << 18;
  MrvI& scene = view.scene;
  if (Db(scene).IsHolding()) return GetTkGuessUV(scene, tracker, frame, guess);
  if (view.guessSerial != Db(scene).EditSerial() || view.guesses.size() >= kRemembered) {
    view.guesses.clear();
    view.guessSerial = Db(scene).EditSerial();
  }
  const auto [memo, added] = view.guesses.try_emplace(uint64_t(uint32_t(tracker)) << 32 | uint32_t(frame));
  if (added) memo->second.found = GetTkGuessUV(scene, tracker, frame, memo->second.at);
  guess = memo->second.at;
  return memo->second.found;
}

int TrackerFlashPhase(MrvI& scene, int tracker) {
  const MainWindowState& state = WindowState(scene);
  if (state.flashState < 0) return -1;
  const auto& list = state.flashTrackers;
  return std::find(list.begin(), list.end(), tracker) != list.end() ? state.flashState : -1;
}

double RadarDeviation(const MvPoint& tracked, const MvPoint& solved, bool panoramic, double aspect) {
  if (panoramic) {
    const double cosine = Dot(PanoramaDirection(tracked), PanoramaDirection(solved));
    return std::acos(std::clamp(cosine, -1.0, 1.0)) / kPi;
  }
  const double dv = (tracked.y - solved.y) / (aspect > 0 ? aspect : 1);
  return std::hypot(tracked.x - solved.x, dv);
}
