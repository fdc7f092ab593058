// The multi-export configuration's messages and control tooltips, as the interface-language system lists and
// translates them. They are registered in this order at start-up.

#include "core/language/language.h"

namespace {

// The same sentence is passed as both arguments, whereas the undo and redo tips below pass a short
// name first and the text second. A change of wording therefore has to be made in both strings if
// they are to stay equal. Nothing in this file reads the object by name: constructing it at
// namespace scope is what does the work.
const TipRecord kClassicLensPresetRefused(
    "Flexible Lens Workflow preset not applied: preset type Classic does not match current lens model.",
    "Flexible Lens Workflow preset not applied: preset type Classic does not match current lens model.");
// Differs from the Classic message only in the preset type it names. Each type has a whole
// sentence of its own, not a shared pattern with the type filled in, so a translator can order the
// words freely for each one.
const TipRecord kAdvancedLensPresetRefused(
    "Flexible Lens Workflow preset not applied: preset type Advanced does not match current lens model.",
    "Flexible Lens Workflow preset not applied: preset type Advanced does not match current lens model.");

// Two controls supply their own tips (null).
const ControlTipTable kMultiConfigTips(
    "multiconfig",
    {{2126, "Copy this set of export stages to your user presets area for later reuse."},
     {2125, "Copy your previously-saved export stages from your user area into this scene file."},
     {2123, "Select an exporter to create an export stage for."},
     {2558, "Run the entire multi-step export process (i.e., File/Export All)."},
     {2122,
      "The list of export stages, which may include multiple stages of the same exporter. Double-click the checkbox "
      "to enable or disable a stage, double-click play/pause to adjust settings, double-click the play button to run "
      "a stage, or double-click an item to set a descriptive name. Use the delete key to remove a stage completely."},
     {2545, "The name of the exporter"},
     {2544,
      "The filename to which the export will be written; the filename is subject to tag substitution when the export "
      "is run, see the Add Tag selector."},
     {2560, "Duplicate the currently-selected export stage. It will have its own separate settings. "},
     {2546,
      "Paste a tag into the filename. You can move it around as needed. You can enter your own environment-variable "
      "tags with TWO brackets, like <<MY_ENVIRONMENT_VARIABLE_NAME>>."},
     {2570,
      "Keep this (tagged) file export name pattern as a User preset for this particular exporter. This initial "
      "filename setting is used when you add this kind of exporter to the list using the 'Add a stage...' button as a "
      "more specific Export folder preset. It will appear in the Folder Preset list on Edit Preferences. This button "
      "doesn't record any other export settings itself; your final filename setting will be recorded with the "
      "overall export preset. Clicking with an empty pattern or RIGHT-CLICKING THIS BUTTON WILL REMOVE the "
      "exporter-specific filename preset. See also File/Project Tag Manager."},
     {2128, "Browse for the name of the file to be exported to. You can subsequently modify it to add tags."},
     {2549,
      "Add items that should be set to exportable for this stage. (They will be marked with a thumbs-up \U0001F44D) "
      "The exportable status of unmarked items won't be changed when the stage is run."},
     {2550,
      "Add items that should be set to NOT exportable for this stage. (They will be marked with a thumbs-down "
      "\U0001F44E). The exportable status of unmarked items won't be changed when the stage is run."},
     {2129,
      "Add the selected items to the exportable set for this stage. (They will be marked with a thumbs-up "
      "\U0001F44D.)"},
     {2547,
      "Add the selected items to the NOT exportable set for this stage. (They will be marked with a thumbs-down "
      "\U0001F44E.)"},
     {1406, nullptr},
     {1407, nullptr},
     {2556, "Switch the must-export and must-not-export lists."},
     {2559,
      "Apply the currently-selected stage's exporter settings to the Moravelle scene. Right-click to remove all "
      "export/don't export settings."}});

// Here the first argument is a short name and only the second is shown text, so the wording can
// change while the name stays. The text's distinction is real in the code: override edits are
// committed as named PresetTransaction steps, while ApplyOverridesToScene brackets its change with
// the scene's own Begin and Accept.
const TipRecord kUndoTip("mexp_undo",
                         "Undo the previous preset operation. Does not affect the *Moravelle* undo status.");
// C++ constructs the namespace-scope objects of one source file in the order of their definitions,
// so this record comes last. Moving a definition up or down in the file changes the registration
// order, even though no code here depends on another record.
const TipRecord kRedoTip("mexp_redo", "Redo the next preset operation. Does not affect the *Moravelle* undo status.");

}  // namespace
