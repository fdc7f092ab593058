// A script's change of the preset store joins the transaction of its run, or, outside a run, is an undo step alone.
#pragma once

#include "core/prefs/preset_store.h"

class PresetEdit {
 public:
  void Accept() { transaction_.Accept("Script preset change"); }

 private:
  PresetTransaction transaction_;
};
