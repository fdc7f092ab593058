// The planar panel: the selected planar tracker's settings, and the button that arms creation by four clicks.
#pragma once

/// Whether the next left press in the camera view starts a planar tracker; the panel's "Create" sets it.
bool PlanarCreateArmed();
void SetPlanarCreateArmed(bool armed);
