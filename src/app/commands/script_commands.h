// The main menu's script commands.
#pragma once

class MrvI;

/// An item of the Export, Import or Script menu by its command id: the exporter's export, the importer's run, or the
/// tool's run. Any other id is a fatal check.
void ScriptMenuCommand(MrvI& scene, int command);
