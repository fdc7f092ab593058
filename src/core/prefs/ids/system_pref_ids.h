// Preferences of the system, and values the program keeps, spelled as the keys that scripts use. Scripts and the
// command port exchange the numbers, so they never change. Labels, ranges, choices and defaults are in the table
// (pref_table.h). New preferences of this area take 1150 to 1199.
#pragma once

#include "core/prefs/pref_id.h"

namespace Pref {

// System
inline constexpr PrefId batchOutMode{503};
inline constexpr PrefId threads{27};
inline constexpr PrefId uploadConsent{499};
inline constexpr PrefId checkUpdates{498};
inline constexpr PrefId mruruncount{318};
inline constexpr PrefId pythonExec{179};
inline constexpr PrefId aiExec{516};
inline constexpr PrefId minLisPort{180};
inline constexpr PrefId maxLisPort{181};
inline constexpr PrefId ttlanguage{461};
inline constexpr PrefId ttMenus{462};
inline constexpr PrefId ttScripts{464};
inline constexpr PrefId ttDialogs{468};
inline constexpr PrefId maxTooltipWidth{465};
inline constexpr PrefId language{182};

// macOS-Specific
inline constexpr PrefId macHide{466};
inline constexpr PrefId prDecodeARM{501};
inline constexpr PrefId prDecodeM1{502};
inline constexpr PrefId prDecodeIntel{500};

// GPU
inline constexpr PrefId nnGPUSelect{413};
inline constexpr PrefId nnGrowth{414};
inline constexpr PrefId nn{415};

// Kept by the program, and not shown in the preferences panel
inline constexpr PrefId manyFloatingWindows{66};
inline constexpr PrefId trackerAppearanceFlags{77};
inline constexpr PrefId colorSetVersion{271};
inline constexpr PrefId fineLineWidth{456};  ///< the tracker line width where a view draws at a high resolution
inline constexpr PrefId titleBarCorrection{334};
inline constexpr PrefId menuBarCorrection{335};
inline constexpr PrefId xBorderCorrection{336};
inline constexpr PrefId yBorderCorrection{337};
inline constexpr PrefId terminalCommand{512};
inline constexpr PrefId askAboutRead1f{296};
inline constexpr PrefId askAboutUndoBranching{387};
inline constexpr PrefId askAboutLanguage{463};
inline constexpr PrefId nahimicNag{477};
inline constexpr PrefId showedUndoMessage{293};
inline constexpr PrefId reminders{235};
inline constexpr PrefId spinalWeight{48};
inline constexpr PrefId spinalDragTime{49};
inline constexpr PrefId spinalDoneTime{50};
inline constexpr PrefId spinalUpdateAll{51};

// Secure
inline constexpr PrefId acceptRemoteConnections{522};  ///< 0 none, 1 Python scripts and Lumessa, 2 AI clients too
inline constexpr PrefId aiWriteTessel{523};
inline constexpr PrefId aiStartTessel{524};
inline constexpr PrefId aiWritePython{525};
inline constexpr PrefId aiStartPython{526};
inline constexpr PrefId aiWriteText{527};
inline constexpr PrefId whatCanRunSystem{528};  ///< 0 built-in scripts, 1 scripts not started by an AI, 2 all
inline constexpr PrefId aiUseHttp{529};
inline constexpr PrefId secureSignature{530};

// Lists
inline constexpr PrefId colorList{0};
inline constexpr PrefId recentFiles{8};
inline constexpr PrefId folderList{15};
inline constexpr PrefId recentExporters{33};
inline constexpr PrefId recentScripts{319};

// Numbers without a stored value: they read as 0 and ignore writes
inline constexpr PrefId none{-1};
inline constexpr PrefId frameRate{1};
inline constexpr PrefId interlace{2};
inline constexpr PrefId aspect{3};
inline constexpr PrefId horizontalPlayBar{65};
inline constexpr PrefId directShow{80};
inline constexpr PrefId nnUnusedShotSetting{408};
inline constexpr PrefId nnUnusedTrackerSetting{419};

}  // namespace Pref

inline constexpr PrefId PREF_THREAD = Pref::threads;
inline constexpr PrefId PREF_COLOR = Pref::colorList;
inline constexpr PrefId PREF_MRU = Pref::recentFiles;
inline constexpr PrefId PREF_FOLDER = Pref::folderList;
inline constexpr PrefId PREF_MRUEXP = Pref::recentExporters;
inline constexpr PrefId PREF_MANYFLOAT = Pref::manyFloatingWindows;
inline constexpr PrefId PREF_TAFFY = Pref::trackerAppearanceFlags;
inline constexpr PrefId PREF_SPINAL_WEIGHT = Pref::spinalWeight;
inline constexpr PrefId PREF_SPINAL_DRAG = Pref::spinalDragTime;
inline constexpr PrefId PREF_SPINAL_DONE = Pref::spinalDoneTime;
inline constexpr PrefId PREF_SPINAL_UPDALL = Pref::spinalUpdateAll;
inline constexpr PrefId PREF_RATE = Pref::frameRate;
inline constexpr PrefId PREF_INTLC = Pref::interlace;
inline constexpr PrefId PREF_ASPECT = Pref::aspect;
inline constexpr PrefId PREF_HORIPLAY = Pref::horizontalPlayBar;
inline constexpr PrefId PREF_DSHOW = Pref::directShow;
inline constexpr PrefId PREF_PYTHONEXEC = Pref::pythonExec;
inline constexpr PrefId PREF_TTTAUTOSET = Pref::askAboutLanguage;
inline constexpr PrefId PREF_TTTDODIALOG = Pref::ttDialogs;
inline constexpr PrefId PREF_TTTDOMENUS = Pref::ttMenus;
inline constexpr PrefId PREF_TTTDOSCRIPT = Pref::ttScripts;
inline constexpr PrefId PREF_TTTLANGUAGE = Pref::ttlanguage;
