// Preferences of the interface: appearance, undo, panels and the mouse, spelled as the keys that scripts use. Scripts
// and the command port exchange the numbers, so they never change. Labels, ranges, choices and defaults are in the
// table (pref_table.h). New preferences of this area take 600 to 649.
#pragma once

#include "core/prefs/pref_id.h"

namespace Pref {

// Appearance
inline constexpr PrefId fontname{99};
// Whoever keeps fonts made from these entries learns of a change through PrefSignals::Applied, so
// ApplyPreferences has to follow the write.
inline constexpr PrefId fontsize{100};
inline constexpr PrefId leading{110};
// The big font has its own name and size, 103 and 104, independent of 99 and 100.
inline constexpr PrefId bigfontname{103};
inline constexpr PrefId bigfontsize{104};
inline constexpr PrefId btn_gradient{439};
inline constexpr PrefId thicker{30};
inline constexpr PrefId handleSize{340};
inline constexpr PrefId handleSlop{362};
inline constexpr PrefId hitlineTOL{363};
inline constexpr PrefId aacamvu{201};
inline constexpr PrefId aa3dview{202};
inline constexpr PrefId aapersp{203};
// PREF_AAGRED stands for this entry alone; the three aa entries before it, 201 to 203, have no
// short alias.
inline constexpr PrefId aagred{64};
inline constexpr PrefId aalinewidth{204};
inline constexpr PrefId aawirewidth{206};
inline constexpr PrefId lightwire{208};
// Out of numeric order here: 205 comes after 204, 206 and 208. Go by the name when editing, not by
// the position.
inline constexpr PrefId aagrlinewidth{205};
inline constexpr PrefId phzwidrim{94};
inline constexpr PrefId phzvert{96};
inline constexpr PrefId manhattan{95};
inline constexpr PrefId showViewportSpacing{447};
inline constexpr PrefId rotoOverlayAlpha{489};
inline constexpr PrefId gscreenOverlayAlpha{490};
inline constexpr PrefId showLinePins{504};

// Undo/Redo
inline constexpr PrefId undoBranching{386};
// PREF_UNDO_LIMIT means only this number, 24. The minimum, memory and overage entries are separate
// ids, 347 to 349, without aliases.
inline constexpr PrefId undoLimit{24};
inline constexpr PrefId undoMinimum{347};
inline constexpr PrefId undoMemory{348};
inline constexpr PrefId undoOverage{349};
inline constexpr PrefId undoLists{285};
inline constexpr PrefId undoCondenseAfter{352};
inline constexpr PrefId undoMenuCount{353};
inline constexpr PrefId mondoLink{488};
inline constexpr PrefId askAboutLink{487};
inline constexpr PrefId branchToLeaf{388};
inline constexpr PrefId branchDescHead{389};
inline constexpr PrefId branchDescTail{390};

// User Interface
inline constexpr PrefId axes{4};
inline constexpr PrefId roomIcons{272};
inline constexpr PrefId reverseWheel{446};
inline constexpr PrefId noLayoutOnIcon{288};
// Easily confused with the next entry: noLayoutOnRoom is 287 and noRoomOnLayout is 286. Swapping
// them would still compile, since both have the same type.
inline constexpr PrefId noLayoutOnRoom{287};
inline constexpr PrefId noRoomOnLayout{286};
inline constexpr PrefId oglcam{62};
inline constexpr PrefId oglvpt{63};
inline constexpr PrefId swRender{199};
inline constexpr PrefId widetrkvu{53};
// The alias is PREF_FULLSCN, which does not resemble this name, so searching for one misses the
// uses of the other.
inline constexpr PrefId startFS{14};
inline constexpr PrefId defwinw{196};
inline constexpr PrefId defwinh{197};
// The two Pan entries count downwards, 98 and then 97, so their numbers must not be inferred from
// their order.
inline constexpr PrefId secondPan{98};
inline constexpr PrefId rightPan{97};
inline constexpr PrefId topTime{111};
inline constexpr PrefId showUndoRedo{93};
inline constexpr PrefId nudge{71};
// Not the same preference as trail: this is 76 and PREF_SHOWTRAILS, while trail is 18 and
// PREF_TRAIL.
inline constexpr PrefId showtrails{76};
inline constexpr PrefId trail{18};
inline constexpr PrefId showPath{338};
inline constexpr PrefId showseedkeys{365};
inline constexpr PrefId objectcolorpath{423};
inline constexpr PrefId showbliptrails{89};
inline constexpr PrefId onlyunass{91};
inline constexpr PrefId showbltype{92};
// The number 90 is separate from enforceBlipTrail, 323, so a script that sets one has not set the
// other.
inline constexpr PrefId minbliptrail{90};
inline constexpr PrefId enforceBlipTrail{323};
inline constexpr PrefId safecnt{46};
inline constexpr PrefId tbarBkgInit{315};
inline constexpr PrefId noteDefaultFrames{250};
inline constexpr PrefId noteStationary{317};
inline constexpr PrefId groupColor{75};
inline constexpr PrefId roundScroll{455};
inline constexpr PrefId macDrop{105};
inline constexpr PrefId req2clk{106};
inline constexpr PrefId showSolid{72};
inline constexpr PrefId shoglerr{112};
inline constexpr PrefId matrixMult{177};
inline constexpr PrefId rmsPoor{268};
inline constexpr PrefId rmsBad{269};
inline constexpr PrefId errvuSole{270};
inline constexpr PrefId only1CamPer{312};
inline constexpr PrefId only1Misc{299};
inline constexpr PrefId startInGraph{294};
inline constexpr PrefId lockSeed2Solve{380};
inline constexpr PrefId camScale{303};
inline constexpr PrefId objScale{304};
// Position and rotation have separate numbers, 324 and 325; code meant to change both must write
// both.
inline constexpr PrefId defkeytypePos{324};
inline constexpr PrefId defkeytypeRot{325};
inline constexpr PrefId mobjDeletable{328};
inline constexpr PrefId followSel{364};
inline constexpr PrefId beepOnLockout{339};
inline constexpr PrefId keyAllPoints{345};
inline constexpr PrefId singleSpline{484};

// Mouse/Tablet
inline constexpr PrefId nomiddle{21};
inline constexpr PrefId wrapcursor{20};
inline constexpr PrefId tabletDelay{26};
inline constexpr PrefId clickon{47};

}  // namespace Pref

// These copy the ids above and so must follow the namespace. Changing a number there changes the
// alias too, but removing an entry breaks its alias. Many entries have no alias, and the Pref name
// is then the only one.
inline constexpr PrefId PREF_AXES = Pref::axes;
inline constexpr PrefId PREF_FULLSCN = Pref::startFS;
inline constexpr PrefId PREF_TRAIL = Pref::trail;
inline constexpr PrefId PREF_WRAPCURSOR = Pref::wrapcursor;
inline constexpr PrefId PREF_NOMIDDLE = Pref::nomiddle;
inline constexpr PrefId PREF_UNDO_LIMIT = Pref::undoLimit;
inline constexpr PrefId PREF_TABLET_DELAY = Pref::tabletDelay;
inline constexpr PrefId PREF_THICKER = Pref::thicker;
inline constexpr PrefId PREF_SAFECNT = Pref::safecnt;
inline constexpr PrefId PREF_CLICKON = Pref::clickon;
inline constexpr PrefId PREF_WIDETRKVU = Pref::widetrkvu;
inline constexpr PrefId PREF_OGLCAM = Pref::oglcam;
inline constexpr PrefId PREF_AAGRED = Pref::aagred;
inline constexpr PrefId PREF_NUDGE = Pref::nudge;
inline constexpr PrefId PREF_SHOWSOLID = Pref::showSolid;
inline constexpr PrefId PREF_GROUPCOLOR = Pref::groupColor;
inline constexpr PrefId PREF_SHOWTRAILS = Pref::showtrails;
// The partner of PREF_OGLCAM further up: 63 here, 62 there.
inline constexpr PrefId PREF_OGLVPT = Pref::oglvpt;
