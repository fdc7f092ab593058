// The window classes of the program, registered together at start-up.
#pragma once

/// Registers every class that dialog templates, panes and the main window name, in one order, before the preset
/// store and the features exist; each owner's own registration later changes nothing.
void RegisterWindowClasses();
