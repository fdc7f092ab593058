/*
 * Holds the English texts of the shot dialogs in one translation table and looks them up on
 * request. The shared control makers pass their tooltips through ShotDialogText, and the dialogs
 * do the same with depth names, group titles, radio captions and the row labels of the
 * description. Other captions are translated with the `_tr` suffix and don't need an entry here.
 * The entries repeat the literals used in the dialogs, so a text edited there has to be edited
 * here as well, down to its punctuation and any space at its end.
 */
#include "ui/shot/shot_dialog_texts.h"

#include "core/language/language.h"

namespace {

// Every text the simple and the full shot dialog show through ShotDialogText.
const TipTable kShotDialogTexts{
    "16 bit",
    "8 bit",
    "Add a separate alpha-channel sequence to the shot, or remove an existing one by canceling the file dialog and "
    "clicking Yes.",
    "Apply",
    "Aspect",
    "Browse the camera database",
    "But",
    "Declare that the footage is a 360 VR shot or is to be converted to/from a 360 VR shot.",
    "Declare that the footage is a 360 VR shot, that it is a 360 VR shot but it is to be converted to linear or from "
    "linear, or that it is not a 360 VR shot.",
    "Disk cache",
    "Enable or disable rolling-shutter compensation (CMOS cameras) in the solve for this camera and any moving-objects "
    "attached to it",
    "Exact 25 fps PAL frame rate",
    "Exact frame rate. You can adjust this, but for non-integer rates, be sure to enter the EXACT value, not an "
    "approximate rate.",
    "Exposure scaling adjustment for floating-point data",
    "Film",
    "Filtering and subsampling applied *inside* a tracker as part of supervised or automatic tracking. Also on Track "
    "menu.",
    "First frame of the shot to be solved for",
    "Float",
    "Frame rate",
    "Frame rate for this shot. Click More... to select other rates. Modify this list in preferences.",
    "Frame size",
    "Frames",
    "Half",
    "If part of a stereo shot, set to Left or Right. Always open Left first!",
    "Image size",
    "Interlaced, but instead of processing both fields as separate frames, process only the first fields.",
    "Interlaced, but instead of processing both fields as separate frames, process only the second fields.",
    "Interlaced, starting with even line #'s. Discouraged.",
    "Interlaced, starting with odd line #'s. Discouraged.",
    "Interlacing",
    "Last frame of the shot to be solved for",
    "NTSC",
    "NTSC 29.97 frame rate. ",
    "Near-film 23.976 rate for digital cameras that use a 4:5 pulldown from 29.97 fps",
    "No",
    "None",
    "Open the image preprocessor to modify the images",
    "PAL",
    "Pixel aspect",
    "Present",
    "Preserve an alpha channel or add an alpha channel to indicate live pixels if lens distortion is being applied. "
    "Required if alpha will be output, or for alpha-keying. When off, alpha channels are dropped.",
    "Process depth",
    "Process image preprocessor effects with 16 bits per channel",
    "Process image preprocessor effects with 8 bits per channel",
    "Process image preprocessor effects with floating-point channel data",
    "Process image preprocessor effects with half-float channel data",
    "Progressive, non-interlaced",
    "RAM cache",
    "Remove",
    "Rolling shutter readout time as a fraction of the frame time. Ex: 0.3 for a 5 msec readout @ 60 fps "
    "(5/16.67msec).",
    "Select an existing camera preset",
    "Select millimeters or inches for sensor (plate) size",
    "Set aspect for square pixels",
    "Set aspect to 16:9",
    "Set aspect to 2.35",
    "Set aspect to 4:3",
    "Set the #bits/channel for processing and storage. Asterisk marks suggested formats. Click More... to set "
    "processing and storage independently.",
    "Set the aspect via the pixel aspect. For anamorphic footage, set the squeeze factor first! Subject to override in "
    "the image preprocessor.",
    "Set the pixel aspect ratio and squeeze factor to 2.0, for anamorphic shots. Click again to toggle both between "
    "1.0 and 2.0.",
    "Set to the number of frames added(+number) or removed(-number) from the BEGINNING of the shot, to shift existing "
    "tracking and animation to continue to match up.",
    "Shot size",
    "Shows a description of image size and the shot's overall memory requirements",
    "Specify the anamorphic squeeze applied by the lens---increasing the overall aspect. Typically 1.33 or 2.0. Set "
    "this *before* setting the pixel aspect.",
    "Standard film rate. Beware of near-film rates from digital cameras, see ~Film button",
    "Starting even",
    "Starting odd",
    "Store images in RAM cache with 16 bits per channel",
    "Store images in RAM cache with 8 bits per channel",
    "Store images in RAM cache with floats per channel",
    "Store images in RAM cache with half-floats per channel",
    "Store/Output",
    "Switch to a larger panel with more settings. See Image Input preferences to always skip this panel.",
    "The aspect ratio of the recorded image area.",
    "The final image aspect, derived from active area, anamorphic squeeze, and pixel aspect. May be overridden by the "
    "image preprocessor.",
    "The plate dimensions Moravelle uses internally, as output by the Image Preprocessor. Equals Active area when no "
    "padding is applied in the Preprocessor.",
    "The portion of the sensor used for recording in the selected shooting mode.",
    "Whether to adjust the frame numbers to correspond to the image numbers in a frame sequence for this shot, when it "
    "is the active shot. Its bias will temporarily affect frame numbers simultaneously displayed from other shots. "
    "Initialized from a preference.",
    "Yes",
    "~Film",
};

}  // namespace

// Looks up `english` and falls back to the same text when the table gives nothing, so a control is
// never left blank for want of a translation. Callers can therefore pass labels they don't know
// beforehand, as Refresh does with the rows that `info` supplies. The table is a namespace-scope
// object, so this should not be called from the static initialisers of another file, whose order
// relative to this one isn't fixed.
std::string ShotDialogText(std::string_view english) {
  // An empty result is taken to mean that there is no translation. A missing entry thus shows up
  // as English text in an otherwise translated dialog and not as an error, which makes it easy to
  // overlook when a new tooltip is added.
  std::string translated = kShotDialogTexts.Lookup(english);
  // Both branches give a string of its own, so the result stays valid after the characters behind
  // `english` are gone. This matters for callers that pass a temporary or that append to the
  // result, as DepthLabel does with its asterisk.
  return translated.empty() ? std::string(english) : translated;
}
