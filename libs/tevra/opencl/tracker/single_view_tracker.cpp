/*
 * Runs one tracking request between a reference view and a target view on the GPU tracker. Images
 * in a pixel type or format the tracker does not take are converted first, then the request's
 * settings are written to the tracker, the track is run, and motion, lighting and status are
 * copied to the output. The tracker object outlives a request and keeps its settings, so both
 * branches of the prior set its state explicitly. Results are read from it only after a successful
 * track; otherwise the output gets the identity motion or an exception leaves the function.
 */
#include "kyrrel/image/image_extract.h"
#include "tevra/base/image_dumper.h"
#include "tevra/base/logger.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/tracker/gpu_tracker.h"

namespace MVT {
namespace {

constexpr Kyr_Matrix33 kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

/// The dumps of the images each request brings, into the folder that TEVRA_DUMP_TRACKING_INPUT_IMAGES names.
const Dlm::ImageDumper& inputDumper() {
  // Built on the first call and kept for the life of the process.
  static const Dlm::ImageDumper dumper("TEVRA_DUMP_TRACKING_INPUT_IMAGES", false);
  return dumper;
}

// A view without a matte passes null here, and nothing is dumped for it.
void dumpInput(const char* name, const Kyr_Image* image) {
  if (image) inputDumper().dump(trackingInputDumpName(name, *image), image);
}

bool tracksPixelType(uint32_t type) { return type == KYR_UCHAR || type == KYR_USHORT || type == KYR_FLOAT; }
bool tracksFormat(uint32_t format) {
  return format == KYR_FORMAT_GREY || format == KYR_FORMAT_RGB || format == KYR_FORMAT_RGBA;
}

/// `text` with every character that Latin-1 lacks replaced by '?', still in UTF-8; a byte that begins no valid
/// UTF-8 sequence is read as the Latin-1 character of its value.
std::string latin1Text(std::string_view text) {
  // For example, the bytes C3 A9 decode to E9 and are written back as C3 A9; a lone E9 gives the
  // same two bytes, and E2 82 AC decodes to 20AC, which becomes '?'.
  std::string out;
  size_t i = 0;
  const auto put = [&out](uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code <= 0xFF) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += '?';
    }
  };
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The leading bits of the first byte give the length of the sequence; 0 marks a byte that
    // cannot begin one.
    const size_t length = byte < 0x80           ? 1
                          : (byte >> 5) == 0x6  ? 2
                          : (byte >> 4) == 0xE  ? 3
                          : (byte >> 3) == 0x1E ? 4
                                                : 0;
    // The length test comes before the loop so that a sequence cut off by the end of the text is
    // never read past it.
    bool valid = length != 0 && i + length <= text.size();
    // The shift drops the length bits: a lead byte of two keeps 5 bits (mask 1F), of three 4 bits,
    // of four 3 bits.
    uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    put(valid ? code : byte);
    // After an invalid sequence only its first byte is consumed, so the bytes behind it are
    // examined again on their own.
    i += valid ? length : 1;
  }
  return out;
}

// Gives the output a neutral result: no motion, gain 1, offset 0, with the tracker's own status.
// The track model and motion extent of the output are not touched.
void reportIdentity(GPU::ITracker& tracker, SVTrackerOutput& output) {
  output.homography = kIdentity;
  output.gain = 1, output.offset = 0;
  output.status = tracker.getStatus();
}

}  // namespace

// Returns true only when the view's image was replaced. Type and format are judged separately, so
// a signed integer RGB image becomes 8-bit RGB and a float image of an odd format becomes float
// grey. A view without an image is left as it is.
bool prepareTrackingImage(ImageTrackingData& view) {
  const Kyr_Image* image = view.image.get();
  if (!image) return false;
  const uint32_t type = tracksPixelType(image->type) ? image->type : KYR_UCHAR;
  const uint32_t format = tracksFormat(image->format) ? image->format : KYR_FORMAT_GREY;
  if (type == image->type && format == image->format) return false;
  Kyr_Image* copy = kyr_image_extract_q(image, 0, 0, image->height, image->width, format, type, 1, nullptr);
  if (!copy && type != image->type) {
    // Types the vision library converts only to float (signed integers) go to 8 bits through float.
    if (Kyr_Image* real =
            kyr_image_extract_q(image, 0, 0, image->height, image->width, format, KYR_FLOAT, 1, nullptr)) {
      // This second step may fail as well; the float image is freed either way and the null copy
      // is caught below.
      copy = kyr_image_extract_q(real, 0, 0, image->height, image->width, format, type, 1, nullptr);
      kyr_image_free_va(real, nullptr);
    }
  }
  if (!copy)
    throw GPU::Exception("void MVT::SingleViewTrackerGPU::prepareTrackingImage(MVT::ImageTrackingData &)", __LINE__,
                         Translation::translated("SingleViewTrackerGPU", "Calculation error"),
                         "Image conversion failed", GPU::kTrackingError);
  // The former type and format are mixed into the hash, so a converted image does not go by the
  // bare hash of its source. A view without hash data stays without. This has to come before the
  // view's image is replaced, because `image` is still read here.
  if (view.hash.hasData()) {
    const int32_t formerType = static_cast<int32_t>(image->type), formerFormat = static_cast<int32_t>(image->format);
    if (type != image->type) view.hash.addData(&formerType, sizeof formerType);
    if (format != image->format) view.hash.addData(&formerFormat, sizeof formerFormat);
  }
  // The new pointer owns the copy and frees it through the vision library. The assignment may
  // release the former image, so `image` must not be used from here on.
  view.image = Dlm::KyrImageCPtr(copy, [](Kyr_Image* converted) { kyr_image_free_va(converted, nullptr); });
  return true;
}

// The second text is empty and the pattern has no %2, which is why width and height are numbered 3
// and 4.
std::string trackingInputDumpName(const std::string& name, const Kyr_Image& image) {
  return GPU::filledText("%1 - (%3x%4). stride = %5", {"input-" + name, "", std::to_string(image.width),
                                                       std::to_string(image.height), std::to_string(image.stride)});
}

// Each normal return is true, also when the track was lost, so callers must look at
// `output.status`; failures leave as exceptions. Conversion works on local copies of the views, so
// the caller's views keep their image pointers.
bool SingleViewTrackerGPU::track(const ImageTrackingData& referenceView, const ImageTrackingData& targetView,
                                 const SVTrackerParameters& parameters, SVTrackerOutput& output) {
  GPU::ITracker& tracker = *tracker_;
  ImageTrackingData reference = referenceView, target = targetView;
  // Only builds the exception; each caller throws it. The detail text is reduced to Latin-1
  // characters before it goes into the message.
  const auto failed = [](const std::string& text) {
    const std::string description = GPU::filledText(
        Translation::translated("SingleViewTrackerGPU",
                                "GPU Tracking error: %1.\nPlease send the error log to the product support."),
        {latin1Text(text)});
    return ZT_OperationFailed("MVT/SingleViewTrackerGPU", __LINE__, description,
                              "GPU Tracking error.\nPlease send the error log to the product support.");
  };
  try {
    prepareTrackingImage(reference);
    prepareTrackingImage(target);
  } catch (const GPU::Exception& exception) {
    GPU::logException(exception);
    throw failed(exception.what());
  }
  // Dumped after the conversion, so the files show the pixels that the tracker will read.
  if (inputDumper().enabled()) {
    dumpInput("fromImage", reference.image.get());
    dumpInput("fromMask", reference.matte.image.get());
    dumpInput("toImage", target.image.get());
  }

  tracker.setTrackModel(parameters.trackModel);
  tracker.setSearchMargins(parameters.horizontalSearchMargin, parameters.verticalSearchMargin);
  // One nonzero margin is enough to ask for the search.
  tracker.setMotionMode(parameters.horizontalSearchMargin != 0 || parameters.verticalSearchMargin != 0
                            ? GPU::ITracker::kSearchThenRefine
                            : GPU::ITracker::kRefineOnly);
  tracker.setMaxRotation(parameters.maxRotation);
  tracker.setMaxScale(parameters.maxScale);
  // The engine's requests estimate the lighting change with the motion, keep the motion near its start and match
  // the images.
  tracker.setFixedIllumination(0);
  tracker.setNoMotionPrior(0);
  tracker.setNoImageTerm(0);
  tracker.setPixelFraction(parameters.pixelFraction);
  tracker.setMinLevelSize(parameters.minLevelSize);
  // A request with a prior refines that known relation in drift mode: there is nothing to search for. A request
  // that asks for the prior without giving one is tracked as any other.
  if (parameters.usePrior && parameters.priorHomography) {
    // This branch must follow the choice of motion mode above, because it overrides it: margins of
    // 20 and 0 would ask for a search, but with a prior the mode ends as refine only.
    tracker.setPriorHomographyFromImage(*parameters.priorHomography, reference.camera);
    tracker.setMotionMode(GPU::ITracker::kRefineOnly);
    tracker.setDriftMode(1);
  } else {
    // Clears what an earlier request with a prior may have left in the same tracker.
    tracker.clearPriorHomography();
    tracker.setDriftMode(0);
  }

  // OpenCL failures go on to the engine as they are; other GPU failures and anything else become one operation
  // failure that asks for the log.
  bool tracked = false;
  // Handlers are tried in order, so the OpenCL handler has to stand before the more general ones.
  try {
    tracked = tracker.track(*reference.image.get(), reference.matte, *target.image.get(), target.matte,
                            reference.camera, parameters.channel, reference.hash, target.hash);
  } catch (const GPU::CLException& exception) {
    GPU::logException(exception);
    // The status is set before the rethrow, so a caller that catches the exception still finds the
    // track marked as lost.
    output.status = GPU::kTrackLost;
    throw;
  } catch (const GPU::Exception& exception) {
    GPU::logException(exception);
    throw failed(exception.what());
  } catch (const std::exception& exception) {
    Dlm::Logger::root().logMessage(Dlm::Error, exception.what());
    throw failed(exception.what());
  } catch (...) {
    Dlm::Logger::root().logMessage(Dlm::Error, "Failed to track: unhandled exception.");
    // An exception of unknown type is logged and answered with the identity result instead of
    // being thrown on.
    reportIdentity(tracker, output);
    return true;
  }
  // A track that ends without success is no error: the caller gets the identity and the tracker's
  // reason in the status.
  if (!tracked) {
    reportIdentity(tracker, output);
    return true;
  }
  output.status = GPU::kTrackOk;
  // The homography is asked for with the same reference camera that the track was given.
  output.homography = tracker.getImageHomography(reference.camera);
  const auto light = tracker.getIllumination();
  output.gain = light[0], output.offset = light[1];
  output.trackModel = parameters.trackModel;
  const auto extent = tracker.getMotionExtent();
  output.motionExtentX = extent[0], output.motionExtentY = extent[1];
  return true;
}

}  // namespace MVT
