// The modal dialog that types in the value of one or more keys.
#pragma once

#include <string>

#include "ui/graph/key_sets.h"

class Gredit;
class MrvI;

/// What the dialog edits: the keys follow `value`, all set to it or, with `shift`, all moved by as much as the first
/// key moves.
struct SetKeyValuesRecord {
  MrvI& scene;
  Gredit& editor;
  double value = 0, minimum = 0, maximum = 0;
  int shift = 0;
  std::string caption;
  ChannelKeysList& keys;
};

/// Samples the keys, sets or shifts them to `value`, writes them, and keeps the first value as the channel's own
/// limits leave it.
void ApplyKeyValues(SetKeyValuesRecord& record);
/// Runs the dialog over the main window inside the caller's transaction, previewing each change in it: true on OK,
/// when the keys are to stay as shown.
bool RunSetKeyValuesDialogBox(SetKeyValuesRecord& record);
