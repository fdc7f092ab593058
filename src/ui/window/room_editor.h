// The Edit Room Tab dialog.
#pragma once

class MrvI;

/// Edits room `index`, or with `adding` a new room that is then appended at `index`. True after OK.
bool RunEditRoomDialog(MrvI& scene, int index, bool adding);
