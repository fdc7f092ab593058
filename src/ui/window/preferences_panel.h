#pragma once

/// The modal preferences panel. True when its changes were accepted.
bool RunPreferencesPanel();
