// What reading and saving frames need of the folders that are built on them. Each is defined in the one named.
#pragma once

class ImgBuffer;
class MrvI;

// engine/roto

/// Renders an object's matte into the image's alpha plane, which it makes if need be, or with `intoPixels` as grey.
void SetRotoAlpha(MrvI& scene, int shot, int object, int frame, ImgBuffer& image, bool intoPixels);
/// Whether the camera's matte is all of the image.
bool IsFullFrameMatte(MrvI& scene, int camera);
/// Whether the shot has only the spline that it was made with.
bool OnlyDefaultSpline(MrvI& scene, int shot);
/// Keeps the shape of the shot's splines after its aspect changed.
void FixUpAspect(MrvI& scene, int shot, double previousAspect);

// engine/autotrack

/// Keys `image` with the settings of the object's shot: keyed pixels get 0, the others 255 or with `combine` the alpha
/// that `target` has. The result goes into the target's alpha plane, or with `intoPixels` into its colours as grey.
void SetGreenScreenAlpha(MrvI& scene, int object, const ImgBuffer& image, ImgBuffer& target, bool combine,
                         bool intoPixels);
