// The perspective toolbar buttons that set a brush or pin parameter: a drag on a brush button changes its value (right
// or up increases it), a press on a pin button toggles or cycles what the pin fit may change, and each button's text
// shows the value it stands for.
//
// A drag on a brush button changes the program-wide brush and is no undo step; while the last alpha stroke is being
// edited, a drag on an alpha button changes that stroke instead, as one undo step. Main thread only.
#pragma once

class Perspect;

/// What a drag of `pixels` (x moved right minus y moved down, after the Shift and Control speed factors) makes of a
/// GeoH brush setting whose value was `start` at the press, for a brush button's command (size, strength, flow,
/// range, relax kernel), in that setting's range.
double DraggedBrushValue(int command, double start, double pixels);
/// The same for the alpha brush's size, density and sharpness buttons.
double DraggedAlphaValue(int command, double start, double pixels);
/// The speed factor of a drag on an alpha brush button: Shift five times, Control a tenth, both together half.
double AlphaDragSpeed(bool shift, bool control);

/// Gives the view's brush and pin buttons their drags and presses; called whenever its toolbars are built.
void AttachParameterButtons(Perspect& view);
/// Gives the navigation, zoom and scrub buttons the mode that a drag of them runs; called with the above.
void AttachModeButtons(Perspect& view);

/// Writes the current brush and pin settings into the texts of the view's buttons that show them, on every toolbar
/// that has them, when a shown toolbar holds the first button of each group.
void UpdateBrushPinToolbarTexts(Perspect& view);
/// The texts of the three alpha brush buttons, marked "*" while they show and edit the last stroke.
void UpdatePaintParamButtons(Perspect& view);
