// The Multi-Export Configuration panel: the scene's list of export stages (exporter presets kept in the scene's
// preset source), each stage's settings, destination and object overrides, and running them all.
#pragma once

class MrvI;
class Widget;

/// Opens the panel, or closes it when it is open.
void ConfigMultiExport(MrvI& scene);
/// Null while it is closed.
Widget* MultiExportPanel(MrvI& scene);
