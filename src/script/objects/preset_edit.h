// A script's change of the preset store joins the transaction of its run, or, outside a run, is an undo step alone.
#pragma once

#include "core/prefs/preset_store.h"

/// Whether this thread may change presets now. While a run holds the store's transaction on the main thread, a
/// cancellable call's worker would wait for it for ever; its function reaches presets through ForegroundCall.
inline bool MayEditPresetsHere() {
  const WFPresetStore& store = PresetStore();
  return !store.IsHolding() || store.IsHeldByThisThread();
}
inline constexpr char kPresetsOffMainThread[] =
    "Presets can't be changed from a cancellable call's function; use Cancellable.ForegroundCall";

/// Notes a value that a script writes into a preset: a multi-export stage's file that the user's own script sets is the
/// user's choice, as one typed into the stage is, and is written unasked (an AI client's script's is not kept).
void NoteScriptPresetValue(const WFPreset& preset, const WFValue& value);

class PresetEdit {
 public:
  void Accept() { transaction_.Accept("Script preset change"); }

 private:
  PresetTransaction transaction_;
};
