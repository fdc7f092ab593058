#pragma once

class MrvI;

/// Makes "Splash" the scene's layout name, and mends or adds that layout of one full-area pane in the scene's presets.
void EnsureSplashLayout(MrvI& scene);
