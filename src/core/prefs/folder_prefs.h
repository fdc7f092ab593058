// Whether the user's preferences hold folder preferences at all. Safe on any thread, like the readers of prefs.h.
#pragma once

/// False when the user's preference source has no "Folder Preferences" group, nor the "Preferences" or "Current"
/// preset that would hold it; true while the factory values stand in, before a preset store is opened.
bool UserKeepsFolderPrefs();
