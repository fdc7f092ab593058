// The main window's class, for a start-up that registers every class of the program in its own order.
#pragma once

/// Registers the class "Moravelle"; again changes nothing.
void RegisterMainWindowClass();
