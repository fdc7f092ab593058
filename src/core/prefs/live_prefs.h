// Inside this folder only. The readers of prefs.h see a flat copy of the user's preferences, never the preset tree;
// the thread that edits the tree refreshes the copy with these.
#pragma once

#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"

void PublishPreference(PrefId pref);
void PublishPreference(UiColor color);
void PublishFolders();
void PublishPreferences();
void PublishFactoryPreferences();
