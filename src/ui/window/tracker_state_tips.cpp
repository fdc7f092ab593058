/*
 * Turns a button and the selection's state into a tooltip: the button picks one of three tables,
 * the state picks the row, and GetTipText makes the texts from that record.
 */
#include "ui/window/tracker_state_tips.h"

#include "core/language/language.h"

namespace {

// Each row: mixed, off, on.
const TipRecord kEnableTips[] = {{"trkena_indet", "Tracker(s) enabled or disabled on this frame"},
                                 {"trkena_isdis", "Tracker(s) disabled on this frame"},
                                 {"trkena_isena", "Tracker(s) enabled on this frame"}};
const TipRecord kBackwardTips[] = {{"trkbwd_indet", "Track forwards or backwards through the shot"},
                                   {"trkbwd_isfwd", "Track forwards through the shot"},
                                   {"trkbwd_isbwd", "Track backwards through the shot"}};
const TipRecord kDoneTips[] = {{"trkdone_indet", "Tracker(s) are done and locked, or not"},
                               {"trkdone_notdone", "Tracker(s) are not done/locked"},
                               {"trkdone_isdone", "Tracker(s) are done and locked"}};

}  // namespace

TipText TrackerStateTipTexts(TrackerStateButton button, int state) {
  const TipRecord* tips = button == TrackerStateButton::Enable      ? kEnableTips
                          : button == TrackerStateButton::Backwards ? kBackwardTips
                                                                    : kDoneTips;
  // Any negative state takes row 0, zero row 1 and any positive one row 2, so every table has to
  // keep its three rows in that order.
  return GetTipText(tips[state < 0 ? 0 : state == 0 ? 1 : 2]);
}

// Drops the English text and keeps the one in the interface language.
std::string TrackerStateTip(TrackerStateButton button, int state) {
  return TrackerStateTipTexts(button, state).translated;
}
