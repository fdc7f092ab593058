// The camera view's picture: the frame and, over it, what the view flags ask for. The same code draws with OpenGL and
// on a device context.
#pragma once

class CamView;
class ViewCanvas;

/// The frame in the view's mapping, or the background where there is none.
void DrawCamImage(ViewCanvas& canvas, const CamView& view);
/// The shown object's trackers on the current frame: box, centre and name, with paths when the flags ask.
void DrawCamTrackers(ViewCanvas& canvas, const CamView& view);
void DrawCamTracker(ViewCanvas& canvas, const CamView& view, int tracker);
/// Solved points, where the solve puts each tracker on this frame.
void DrawCamSolvedPoints(ViewCanvas& canvas, const CamView& view);
/// The frame number and the object's name, and the lasso being drawn.
void DrawCamLabels(ViewCanvas& canvas, const CamView& view);
