#pragma once

class WFPreset;

/// Adds to a "Viewport Layouts" list the factory layouts that it lacks, inside the caller's transaction.
void AddMissingFactoryLayouts(WFPreset& list);
