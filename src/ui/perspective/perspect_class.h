// The perspective view's class, for a start-up that registers every class of the program in its own order.
#pragma once

/// Registers the class "Perspect"; again changes nothing.
void RegisterPerspectClass();
