#pragma once

class MrvI;

/// The scene's own settings: axes, export units, mesh de-duplication and the perspective views' sizes. One undo step.
void RunSceneSettingsDialog(MrvI& scene);
