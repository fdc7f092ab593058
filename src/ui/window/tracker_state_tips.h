// The tooltips of the Enable, Backwards and Done buttons, which say what the selected trackers are now. The tracker
// panel and the planar panel show the same texts.
#pragma once

#include <string>

#include "core/language/language.h"

enum class TrackerStateButton { Enable, Backwards, Done };

/// The tooltip for the selection's shared state of a button: negative when the selected trackers differ, 0 when none
/// has the property, else 1. In the interface language.
std::string TrackerStateTip(TrackerStateButton button, int state);
/// The same, in the interface language and in English.
TipText TrackerStateTipTexts(TrackerStateButton button, int state);
