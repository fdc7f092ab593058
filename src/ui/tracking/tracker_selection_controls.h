// One control of a panel from the whole tracker selection, shared by the tracker panel, the planar tracker panel and
// the coordinate panel. A control shows the common value when every selected tracker agrees and an indeterminate state
// when they differ (button state -1, check box 2, blank spinner). With nothing selected it is indeterminate and
// disabled, except in create-trackers mode, where it stays enabled and keeps the settings of the next new tracker.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// A multi-state button (its current item; the pressed state of a button without items) from one tracker attribute:
/// IDC_TRK_ENA enabled at the current frame, IDC_TRK_BWD backwards, IDC_TRK_DONE done, IDC_TRK_TYPE the kind,
/// IDC_TRK_CHANNEL the channel, IDC_PLN_AUTOMASKBTN the automatic mask. For `id` -1 the window is the button, by its
/// own id. Any other id is a programming error.
void UpdateStateButton(MrvI& scene, HWND window, int id, bool disable);
/// A spinner from one tracker value at the current frame, with its keyed mark when a contributing tracker has a key
/// of that value there. Automatic trackers don't count for the pattern, search, gain, brightness, offset and planar
/// search settings. Any id the tracker, planar and coordinate panels don't show a tracker value in is a programming
/// error.
void UpdateSpinnerFromSelection(MrvI& scene, HWND window, int id, bool disable);
/// The same where `creating` says whether new trackers are being made.
void UpdateSpinnerFromSelection(MrvI& scene, HWND window, int id, bool disable, bool creating);
/// A check box from one tracker flag: IDC_S3D_SEED seed point, IDC_S3D_FAR wants far, IDC_S3D_EXPORTABLE exportable,
/// IDC_TRK_PIXAUTO automatic pixel percentage. Any other id is a programming error.
void UpdateCheckFromSelection(MrvI& scene, HWND window, int id, bool disable);
/// A latching button from the selected trackers' shared state of a flag at the current frame (IDC_S3D_SEED seed point,
/// IDC_S3D_FAR wants far, IDC_S3D_PEG pegged, IDC_TRK_HASOFF offset active, IDC_TRK_CLIFF cliff-hanger,
/// IDC_TRK_HANDANIM hand-animated): the state, -1 when they differ; disabled with no selection or when `disable` is
/// set. Any other id is a programming error.
void RefreshTrackerToggle(MrvI& scene, HWND panel, int id, bool disable);
/// A planar choice box from the selected planar trackers: IDC_PLN_MOTYPE the motion type (its position in the
/// planar motion list; in the shorter Tevra list when Tevra trackers count, the tracker panel's Model list),
/// IDC_PLN_LIGHTBOX lighting, IDC_PLN_DETAILBOX detail, IDC_PLN_ALPHAPOL alpha polarity; -1 when they differ. Planar
/// trackers count, and Tevra ones too with `includeTevra`. With none of them selected the box keeps its choice and is
/// enabled exactly while the window's Create button is down. Any other id is a programming error.
void UpdatePlanarChoice(const MrvI& scene, HWND window, int id, bool locked, bool includeTevra);
