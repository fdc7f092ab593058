#pragma once

class WFPreset;

/// Adds to a "Viewport Layouts" list the factory layouts that it lacks, inside the caller's transaction.
void AddMissingFactoryLayouts(WFPreset& list);
/// Adds them to the "Viewport Layouts" of a source's "Current" preset, making the list where it has none. A source
/// that receives the factory preferences receives these with them; new scenes start from that preset.
void AddFactoryLayoutsToSource(int source);
