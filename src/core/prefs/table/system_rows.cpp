/*
 * Supplies the rows of the fine-tuning, file, image output, Lumessa, system, ML, macOS and GPU
 * preferences as a constant array. Order carries meaning: a row belongs to the banner above it,
 * because the Catalogue constructor copies the group down, so moving a row past a banner changes
 * its group. Config is plain text that is parsed on request, as minimum, maximum and step for a
 * number or as labels between bars for a choice. Defaults are texts too, in the units shown to the
 * user, and FactoryPrefNumber and FactoryPrefText overrule some of them.
 */
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/lumessa_pref_ids.h"
#include "core/prefs/ids/ml_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/table/pref_rows.h"

namespace {

// One row a line: kind, preference, label, config, default and tooltip.
// clang-format off
constexpr PrefTableRow kRows[] = {
    SectionRow("Fine-tune Trackers", " *** FINE-TUNE TRACKERS *** "),
    MV_PREF_ROW(PK_CHECK, ft_auto, "Fine-tune during auto-track", "", "0", "Fine-tune automatically during auto-tracking. Usually adjusted from the Fine-tune Trackers panel."),
    MV_PREF_ROW(PK_INT, ft_kspace, "Key Spacing", "1 1000", "8", "Generate a key every this-many frames. If 1, keep as spot trackers, re-run at full HiRez interpolated resolution. Usually adjusted from the Fine-tune Trackers panel."),
    MV_PREF_ROW(PK_REAL, ft_size, "Tracker size", "0 1 0.001", "0.02", "Tracker size (as on tracker panel). Usually adjusted from the Fine-tune Trackers panel."),
    MV_PREF_ROW(PK_REAL, ft_aspect, "Tracker Aspect", "0.1 10 0.01", "1.0", "Tracker aspect. Usually adjusted from the Fine-tune Trackers panel."),
    MV_PREF_ROW(PK_REAL, ft_usearch, "U Search Size", "0 1 0.001", "0.01", "Tracker U-axis search size. Usually adjusted from the Fine-tune Trackers panel."),
    MV_PREF_ROW(PK_REAL, ft_vsearch, "V Search Size", "0 1 0.001", "0.01", "Tracker V-axis search size. Usually adjusted from the Fine-tune Trackers panel."),

    SectionRow("File New", " *** FILE NEW *** "),
    MV_PREF_ROW(PK_TEXT, fileNewScript, "File New script", "", "", "Name of a Tool script, or a script file, to run after File/New. Leave empty for none."),

    SectionRow("File Open", " *** FILE OPEN *** "),
    MV_PREF_ROW(PK_CHOICE, vucacheMode, "Placements and Settings", "Never load|From preferences only|Only from my machine|Always load", "3", "When a scene brings its window placements and view settings with it."),
    MV_PREF_ROW(PK_CHOICE, placementsOnly, "Load what?", "Both|Only placements|All but placements", "0", "Which of those are loaded."),
    ButtonRow("setAsPrefs", "Set Scene as Preferences", "0", "Keep the current placements and view settings for new scenes."),
    ButtonRow("placeAsPrefs", "Placements as Preferences", "3", "Keep only the current window placements for new scenes."),
    ButtonRow("removePrefs", "Remove these preferences", "1", "Forget the kept placements and view settings."),
    ButtonRow("setToPrefs", "Set Scene TO Preferences", "2", "Apply the kept placements and view settings to this scene."),
    MV_PREF_ROW(PK_CHECK, askMissingFiles, "Ask about missing files?", "", "1", "Ask where a scene's input files are when they can't be found."),
    MV_PREF_ROW(PK_CHOICE, askMissingSaveFiles, "Missing *save* files?", "Clear|Mvi's folder|Ask", "1", "What becomes of output files whose folder is gone."),
    MV_PREF_ROW(PK_CHECK, notifyUpd, "Notify of file updates", "", "0", "Say so when a scene from an older version is brought up to date."),
    MV_PREF_ROW(PK_INT, mrucount, "MRU File Count", "0 50 1", "10", "Length of the list of recent scenes."),
    MV_PREF_ROW(PK_INT, upgradeCodePage, "Code page of old files", "0 65535 1", "1252", "Character set of the texts in old scenes; 65001 leaves them as they are."),

    SectionRow("File Save", " *** FILE SAVE *** "),
    MV_PREF_ROW(PK_CHOICE, autosaveEnable, "Enable auto-save?", "No|Yes|Ask", "2", "Save the scene automatically while you work."),
    MV_PREF_ROW(PK_INT, autosave, "Minutes per auto-save", "1 60000 1", "1", "Time between automatic saves."),
    MV_PREF_ROW(PK_CHOICE, autosaveAsk, "If no filename?", "Don't save|Ask|Save as untitled", "1", "What auto-save does with a scene that has never been saved."),
    MV_PREF_ROW(PK_CHECK, incOpen, "Increment upon open", "", "0", "Step to the next version as soon as a scene is opened."),
    MV_PREF_ROW(PK_CHECK, autoinc, "Increment save file name", "", "0", "Step to the next version at every save."),
    MV_PREF_ROW(PK_INT, autoincMin, "Minutes per version", "0 60000 1", "0", "Time between automatic steps to the next version; 0 for none."),
    MV_PREF_ROW(PK_CHECK, limitEna, "Limit number of file versions?", "", "0", "Delete the oldest versions of a scene beyond the number below."),
    MV_PREF_ROW(PK_INT, limitCnt, "# of file versions", "2 100 1", "10", "How many versions of a scene are kept."),
    MV_PREF_ROW(PK_CHECK, savebackup, "Backup when saving", "", "0", "Keep the previous file, with .bac added to its name."),
    MV_PREF_ROW(PK_CHECK, compress, "Compress scene files", "", "0", "Scene files are much smaller, and take longer to save."),

    SectionRow("File Export", " *** FILE EXPORT *** "),
    MV_PREF_ROW(PK_INT, mruexpcount, "MRU Export Count", "0 10 1", "3", "Length of the list of recent exporters."),
    MV_PREF_ROW(PK_CHECK, clipExpName, "Export name to clipboard", "", "1", "Put the name of each exported file on the clipboard."),
    MV_PREF_ROW(PK_CHOICE, units, "Export units", "Inches|Feet|Yards|Miles|Millimeters|Centimeters|Meters|Kilometers", "5", "What one unit of a new scene stands for."),
    MV_PREF_ROW(PK_CHOICE, mayaxis, "Export rotation order", "ZXY|XYZ", "0", "Rotation order for exporters that offer no choice of their own."),
    MV_PREF_ROW(PK_TEXT, defaultExport, "Default export type", "", "None", "Exporter used by Export Again before any other has been."),

    SectionRow("Image Output", " *** IMAGE OUTPUT *** "),
    MV_PREF_ROW(PK_TEXT, defaultImageOutExt, "SaveSeq extension", "", "png", "File type offered for saved sequences."),
    MV_PREF_ROW(PK_COMPRESSION, defaultImageOutCompression, "SaveSeq cmpr", "8", "none", "Compression of saved sequences."),
    MV_PREF_ROW(PK_CHECK, ssKeepLast, "Keep last settings", "", "1", "Save Sequence keeps its last file type and compression as these defaults."),
    MV_PREF_ROW(PK_TEXT, defaultRenderExt, "Render extension", "", "mp4", "File type offered for preview movies."),
    MV_PREF_ROW(PK_COMPRESSION, defaultRenderCompression, "Render cmpr", "9", "none", "Compression of preview movies."),
    MV_PREF_ROW(PK_CHECK, perKeepLast, "Keep last render settings", "", "1", "Preview Movie keeps its last file type and compression as these defaults."),
    MV_PREF_ROW(PK_CHOICE, dpxUVmap, "Write ID Map DPX's as", "16b RGB|16b RGB+nonPMA|16b RGB+PMA|Float RGB|Float RGB+nonPMA|Float RGB+PMA", "1", "Channels of distortion maps written as DPX."),
    MV_PREF_ROW(PK_CHOICE, pngUVmap, "Write ID Map PNG's as", "16b RGB|16b RGB+nonPMA|16b RGB+PMA", "1", "Channels of distortion maps written as PNG."),
    MV_PREF_ROW(PK_CHOICE, sgiUVmap, "Write ID Map SGI's as", "16b RGB|16b RGB+nonPMA|16b RGB+PMA", "1", "Channels of distortion maps written as SGI."),
    MV_PREF_ROW(PK_COMPRESSION, sgiUVMcmp, "SGI cmpr", "6", "none", "Compression of distortion maps written as SGI."),
    MV_PREF_ROW(PK_CHOICE, tifUVmap, "Write ID Map TIF's as", "16b RGB|16b RGB+nonPMA|16b RGB+PMA|Float RGB|Float RGB+nonPMA|Float RGB+PMA", "1", "Channels of distortion maps written as TIFF."),
    MV_PREF_ROW(PK_COMPRESSION, tifUVMcmp, "TIF cmpr", "7", "none", "Compression of distortion maps written as TIFF."),
    MV_PREF_ROW(PK_CHOICE, exrUVmap, "Write ID Map EXR's as", "3=Float RGB|Float RGB+nonPMA|Float RGB+PMA", "4", "Channels of distortion maps written as EXR."),
    MV_PREF_ROW(PK_COMPRESSION, exrUVMcmp, "EXR cmpr", "5", "none", "Compression of distortion maps written as EXR."),
    MV_PREF_ROW(PK_CHECK, noclipEXR, "Don't clip EXR ID Maps", "", "0", "Keep coordinates that fall outside the image in EXR distortion maps."),
    MV_PREF_ROW(PK_TEXT, uvMapSuffix, "ID Map redistort suffix", "", "Redistort", "Added to a distortion map's name to name its inverse."),
    MV_PREF_ROW(PK_REAL, uvMapMargin, "ID Map Margin", "0.0 10000.0 0.1", "0.75", "Pixels beyond the image's edge that still count as inside a distortion map."),
    MV_PREF_ROW(PK_INT, colorMapSides, "Color Map Resolution", "8 256 1", "64", "Entries along each side of a written color cube."),

    SectionRow("Lumessa", " *** LUMESSA *** "),
    MV_PREF_ROW(PK_CHOICE, startLumessa, "Open Lumessa at startup", "No|Yes|Minimized", "0", "Start the assistant together with the program."),
    MV_PREF_ROW(PK_CHECK, lmaListen, "Enable listening by default", "", "0", "The assistant listens for speech when it starts."),
    MV_PREF_ROW(PK_CHECK, lmaSpeak, "Enable speech by default", "", "0", "The assistant speaks its answers."),

    SectionRow("System", " *** SYSTEM *** "),
    MV_PREF_ROW(PK_CHOICE, batchOutMode, "Batch results go to", "-1=Ask|Scene's folder|Batch Out folder", "0", "Where batch jobs write their results."),
    MV_PREF_ROW(PK_CHOICE, threads, "Multi-processing", "Disable|Enable|Single|Half|More", "1", "How many threads share the work. Takes effect at the next start."),
    MV_PREF_ROW(PK_CHOICE, uploadConsent, "Send crashes/usage?", "-1=(Ask)|0=No|1=Yes", "-1", "Whether crash reports and usage records may be sent."),
    MV_PREF_ROW(PK_CHOICE, checkUpdates, "Check for updates?", "-1=(Ask)|0=No|2=Yes", "-1", "Controls whether or not Moravelle looks for updated versions and messages."),
    MV_PREF_ROW(PK_INT, mruruncount, "MRU Script Count", "0 10 1", "3", "Length of the list of recent scripts."),
    MV_PREF_ROW(PK_TEXT, pythonExec, "Python Executable", "", "python3", "The program that runs Python scripts."),
    MV_PREF_ROW(PK_TEXT, aiExec, "AI LLM Name", "", "", "The AI program that the AI command starts."),
    MV_PREF_ROW(PK_INT, minLisPort, "Min. Listener Port", "1000 65535 1", "59200", "First port that the command listener may choose."),
    MV_PREF_ROW(PK_INT, maxLisPort, "Max. Listener Port", "1000 65535 1", "59300", "End of the ports that the command listener may choose."),
    MV_PREF_ROW(PK_TEXT, ttlanguage, "Tooltip language", "", "", "Language of tooltips; empty for English. Takes effect at the next start."),
    MV_PREF_ROW(PK_CHECK, ttMenus, "Translate menus", "", "1", "Show the menus in the tooltip language."),
    MV_PREF_ROW(PK_CHECK, ttScripts, "Translate script names", "", "0", "Show the names of scripts in the tooltip language."),
    MV_PREF_ROW(PK_CHECK, ttDialogs, "Translate dialogs", "", "0", "Show dialogs in the tooltip language."),
    MV_PREF_ROW(PK_INT, maxTooltipWidth, "Max Tooltip Width", "100 2000 10", "400", "Tooltips wrap at this width, in pixels."),
    MV_PREF_ROW(PK_TEXT, language, "Community language", "", "", "Hand-made translation of menus and dialogs; empty for none. Takes effect at the next start."),

    SectionRow("ML", " *** ML *** "),
    MV_PREF_ROW(PK_CHOICE, mlLoggingLevel, "Logging Level", "0=Exceptions|1=Warnings|2=Information|3=Verbose", "0", "Controls the amount of diagnostic information emitted by the ML subsystem.  Changing this setting requires a restart if ML has already been initialized."),

    SectionRow("macOS-Specific", " *** MACOS-Specific *** "),
    MV_PREF_ROW(PK_CHECK, macHide, "Hide instead of minimizing", "", "1", "Hide the program, rather than minimize its window, when told to step aside."),
    MV_PREF_ROW(PK_INT, prDecodeARM, "ARM ProRes mode", "0 100 1", "23", "How ProRes movies are decoded on ARM processors."),
    MV_PREF_ROW(PK_INT, prDecodeM1, "M1 ProRes mode", "0 100 1", "23", "How ProRes movies are decoded on M1 processors."),
    MV_PREF_ROW(PK_INT, prDecodeIntel, "Intel ProRes mode", "0 100 1", "23", "How ProRes movies are decoded on Intel processors."),

    SectionRow("GPU", " *** GPU *** "),
    MV_PREF_ROW(PK_CHOICE, nnGPUSelect, "GPU Control", "-1=Auto|CPU only|GPU or CPU", "-1", "Where neural networks run."),
    MV_PREF_ROW(PK_CHECK, nnGrowth, "Use minimum GPU RAM", "", "0", "Take graphics memory only as it is needed."),
    MV_PREF_ROW(PK_REAL, nn, "GPU memory %", "0 100 1", "50", "Share of the graphics memory that neural networks may use."),
};
// clang-format on

}  // namespace

// The array has static storage, so the span never dangles. A number stored for a choice follows
// from its label's place: "3=Float RGB|Float RGB+nonPMA|Float RGB+PMA" counts 3, 4, 5, so the
// default "4" is the middle one. Inserting a label before others renumbers those without a number
// of their own, and values already stored would then mean something else. A preference may have
// one row in all the pieces and the hidden rows together, or Register asserts. Buttons have no
// preference number and are found by key or label.
std::span<const PrefTableRow> SystemPrefRows() { return kRows; }
