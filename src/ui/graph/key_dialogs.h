// The key dialogs of the graph editor. Each previews its change live, inside one transaction that OK keeps and
// Cancel drops.
#pragma once

#include <array>

#include "ui/graph/key_sets.h"

class Gredit;

void RunApproximateKeysDialog(Gredit& editor);
/// Control ids of the Set Key Value(s) dialog: the value, its caption and the two ways of applying it.
inline constexpr int kValueId = 1760, kValueCaptionId = 1761, kSetAllId = 1789, kShiftAllId = 1790;
/// Digit k (0 the ten thousands, 8 the ten thousandths) shows in DigitId(k), with its "+" and "-" just after it.
constexpr int DigitId(int k) { return 1762 + 3 * k; }
constexpr int DigitUpId(int k) { return DigitId(k) + 1; }
constexpr int DigitDownId(int k) { return DigitId(k) + 2; }
/// Sets the listed keys to one value, or shifts them all by one amount; `undoName` names the step OK keeps.
void RunSetKeyValuesDialog(Gredit& editor, ChannelKeysList& keys, const char* undoName);
/// The dialog's digits of a value, from the ten thousands (0) to the ten thousandths (8): the units and the fractional
/// digits always show; a higher one shows once the value reaches its place, else the first empty place left of the
/// number holds the sign of a negative value and the rest are blank.
std::array<char, 9> KeyValueDigits(double value);
