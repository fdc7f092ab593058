#pragma once

#include <string>

#include "support/core/shot_renderer.h"

class MrvI;
class TempFolder;

/// Renders the footage as PNG files in `folder`, and opens them as an existing shot of the scene. It may be called
/// inside a transaction, which is accepted and begun again. Throws on failure.
void OpenSynthShot(MrvI& scene, const synth::Shot& footage, const TempFolder& folder, int shot = 0);
/// The same for footage that is on disk already.
void OpenFootage(MrvI& scene, const std::string& path, int shot = 0);
