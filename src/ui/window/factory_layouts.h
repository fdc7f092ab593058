#pragma once

#include <string>
#include <vector>

class WFPreset;

std::vector<std::string> FactoryLayoutNames();
/// Adds to a "Viewport Layouts" list the factory layouts that it lacks, inside the caller's transaction.
void AddMissingFactoryLayouts(WFPreset& list);
