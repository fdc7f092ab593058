// The ZuveDariz phase: every setting of a ZuveDariz held as phase parameters, so that a scene can keep several prepared
// jobs and run them with the phase graph or directly. It changes nothing that later phases see; running it writes
// files.
#pragma once

#include <functional>
#include <string>

#include "engine/reproject/zuvedariz.h"

class MrvI;
class Phase;

/// The parameters of the phase that the settings dialog and the run share.
enum ZuveDarizParam {
  kZdFileName = 0,
  kZdLimitOutput = 1,
  kZdViewStart = 2,
  kZdViewStop = 3,
  kZdOutputType = 4,
  kZdCompression = 5,
  kZdTextureWidth = 6,
  kZdTextureHeight = 7,
  kZdClipUV = 8,
  kZdSourceCamera = 9,
  kZdTimeMode = 10,
  kZdLimitSource = 11,
  kZdSourceStart = 12,
  kZdSourceStop = 13,
  kZdDistance = 14,
  kZdFrame = 15,
  kZdUseSourceSplines = 16,
  kZdUseViewingSplines = 17,
  kZdUseGarbageSplines = 18,
  kZdRemovalMeshes = 19,
  kZdIgnoredMeshes = 20,
  kZdInterpolation = 21,
  kZdEdgeAntialiasing = 22,
  kZdPullIn = 23,
  kZdPushOut = 24,
  kZdPlayWhenDone = 25,
  kZdCompensateIllumination = 26,
};

/// The settings that the phase's parameters give; the viewing range is the viewing shot's unless the output is
/// limited.
ZuveDarizParams ZuveDarizParamsOf(const Phase& phase);
/// Runs the phase's ZuveDariz. Behind the solver's dialog, the solver output gets a line.
ZuveDarizResult RunZuveDarizPhase(Phase& phase);
/// Whether a run now goes behind the solver's dialog: a solve is running with its dialog open. Otherwise it goes
/// behind the main window.
bool RunsUnderSolverDialog(MrvI& scene);

/// What the interface adds: a run behind a progress dialog, the settings dialog, and the output file chooser. Without
/// them a run goes on the caller's thread with no progress shown, and the other two do nothing.
struct ZuveDarizInterface {
  std::function<ZuveDarizResult(MrvI&, const ZuveDarizParams&, const std::string& output,
                                const std::string& compression, const ZuveDarizPhaseLink&)>
      run;
  std::function<void(MrvI&)> openSettings;
  /// False when the user cancels.
  std::function<bool(MrvI&, std::string& path)> chooseOutput;
};
void InstallZuveDarizInterface(ZuveDarizInterface interface);

/// A run of a script, which belongs to no phase: behind the interface's progress dialog, which shows the run's
/// messages, when there is one. `messagesShown` tells whether it was.
ZuveDarizResult RunZuveDarizForScript(MrvI& scene, const ZuveDarizParams& params, const std::string& output,
                                      const std::string& compression, bool& messagesShown);
