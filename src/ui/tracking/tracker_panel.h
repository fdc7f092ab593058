// The Tracker panel: creating, tracking and keying supervised trackers, and the settings of the selected ones.
#pragma once

#include "core/math/transform.h"
#include "core/math/vector.h"
#include "core/platform/types.h"

class MrvI;

/// The panel as a child of the panel host.
HWND CreateTrackerPanel(MrvI& scene, HWND host);
/// Dialog units are not square in pixels: the panel's tracker monitor has its longer side shrunk to its shorter one,
/// about its centre.
void MakeMonitorSquare(HWND panel);
/// Brings every control up to date from the selection and the current frame.
void UpdateTrackerPanel(MrvI& scene, HWND panel);
/// The "Neural Net Settings" dialog: the model of the selected trackers, written into the open transaction on OK.
void ChooseNeuralNetModel(MrvI& scene);

/// A 360 degree shot's frame error of a tracker, as a fraction of pi: the angle between the ray of its tracked
/// position (normalized image coordinates) from the camera placed by `worldFromCamera`, and the direction from the
/// camera to its solved point.
double PanoramaFrameError(const MvPoint& tracked, const Transform& worldFromCamera, const Vector& solved);

/// Takes the notifications of the panel's planar spinners (rotation and scale search, drift reduction, smoothing);
/// the flags are the spinner's. The planar panels register theirs, so that both kinds of panel make the same steps.
using PlanarSpinnerHandler = void (*)(MrvI& scene, HWND panel, int id, int flags, double value);
void SetTrackerPanelPlanarSpinners(PlanarSpinnerHandler handler);
