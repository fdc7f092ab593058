// The scene's members that restore one frame of a shot through the plug-in and write it to an image file:
//   Scene.MLDenoise(shot, frame, file)
//   Scene.MLRetime(shot, source time, file)            the picture at a fractional source frame
//   Scene.MLUpres(shot, frame, scale, file)
//   Scene.MLInpaint(shot, frame, mask file, file [, grow, feather, seed])
//   Scene.MLVideoInpaint(shot, frame, first, last, mask pattern, file [, grow, feather, seed, steps])
//                                                      the hole filled through the range, one mask file a frame, the
//                                                      run of "#" in the pattern standing for the frame number
// The shot is a Shot object. Each answers the file written, or an error with the plug-in's or its own reason.
#pragma once

#include "script/lang/value.h"

TslPtr MLDenoiseMember(const TslCall& call);
TslPtr MLRetimeMember(const TslCall& call);
TslPtr MLUpresMember(const TslCall& call);
TslPtr MLInpaintMember(const TslCall& call);
TslPtr MLVideoInpaintMember(const TslCall& call);
