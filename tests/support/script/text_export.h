#pragma once

#include <string>

class MrvI;

/// Writes the active camera, its solved trackers and their tracked positions in the text form that the measuring tools
/// read, through the exporter "Camera and Trackers (text)" of tools/scripts. Gives the run's errors; empty on success.
std::string ExportCameraAndTrackersText(MrvI& scene, const std::string& file);

/// Runs one of the program's exporters, by its title, with its dialog's defaults. Gives the run's errors; empty on
/// success.
std::string ExportWithProgramExporter(MrvI& scene, const std::string& title, const std::string& file);
