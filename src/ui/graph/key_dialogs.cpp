/*
 * Prepares the graph editor's two key dialogs and runs them. The value dialog starts from the
 * first channel's sampled value and unit range, and the scene transaction opens before it shows,
 * so that nothing the dialog writes falls outside it.
 */
#include "ui/graph/key_dialogs.h"

#include <cmath>
#include <string>

#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/graph/approximate_keys_dialog.h"
#include "ui/graph/gredit.h"
#include "ui/graph/key_sets.h"
#include "ui/graph/set_key_values_dialog.h"

std::array<char, 9> KeyValueDigits(double value) {
  std::array<char, 9> out{};
  const double n = std::rint(std::abs(value) * 10000);
  for (int k = 0; k < 9; ++k) out[k] = char('0' + int(std::fmod(std::floor(n / std::pow(10.0, 8 - k)), 10.0)));
  bool signPlaced = false;
  for (int k = 3; k >= 0; --k) {  // the tens to the ten thousands
    // For -12.5, n is 125000: the tens digit 1 stays, the hundreds place takes the sign and the
    // two places above it go blank.
    if (n >= std::pow(10.0, 8 - k)) continue;
    out[k] = value < 0 && !signPlaced ? '-' : ' ';
    signPlaced = true;
  }
  return out;
}

void RunSetKeyValuesDialog(Gredit& editor, ChannelKeysList& keys, const char* undoName) {
  // Sampling fills in the value that the dialog starts from; with no channel, or a first one
  // without frames, no dialog opens.
  SampleKeys(keys);
  if (keys.empty() || keys.front().values.empty()) return;
  const ChannelKeys& first = keys.front();
  const int unit = first.node->GetSubUnit(first.ref.sub);
  const UnitRange range = GetUnitRange(editor.scene, unit);
  MrvI& scene = editor.scene;
  SetKeyValuesRecord record{scene,
                            editor,
                            first.values[0],
                            unit == 5 ? -1e8 : range.lo,
                            unit == 5 ? 1e8 : range.hi,
                            0,
                            first.node->GetPathName() + "/" + first.node->GetSubName(first.ref.sub),
                            keys};
  if (keys.size() > 1) record.caption += " (" + std::to_string(keys.size()) + " chan)";
  Db(scene).Begin();
  if (RunSetKeyValuesDialogBox(record)) {
    Db(scene).Accept(undoName);
  } else {
    Db(scene).Cancel();
  }
  Windows(scene).RedrawAll();
}

void RunApproximateKeysDialog(Gredit& editor) {
  ApproximateKeysRun run{editor, editor.scene};
  RunApproximateKeysDialog(run, editor.hwnd);
}
