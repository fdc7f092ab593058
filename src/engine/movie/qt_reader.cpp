/*
 * Opens a movie with one of two fetchers and turns its frames into images. Open tries BVfetch,
 * falls back to AVfetch, and then notes the orientation that the size, the aspect and the decoded
 * images follow. GetFrame checks the frame number and leaves the work to Decode, which reports
 * trouble by throwing ImageFileError. Calls from several threads share the fetcher, so FrameTurns
 * lets one decode at a time, the lowest waiting frame first.
 */
#include "engine/movie/qt_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/image/kernels.h"
#include "core/prefs/apply_preferences.h"
#include "engine/formats/image_rows.h"
#include "engine/formats/media_report.h"

namespace {

int OrientationOf(const std::array<double, 6>& transform) {
  using Turn = std::array<double, 4>;
  // Only the turning part is compared, and exactly; the last two numbers, the shift, are ignored.
  // A mirrored, scaled or oblique transform counts as upright.
  const Turn turn = {transform[0], transform[1], transform[2], transform[3]};
  if (turn == Turn{0, 1, -1, 0}) return kOrientationClockwise;
  if (turn == Turn{0, -1, 1, 0}) return kOrientationAnticlockwise;
  return turn == Turn{-1, 0, 0, -1} ? kOrientationHalfTurn : kOrientationUpright;
}

void RecordOpen(const ABfetch& movie, int decodeModes) {
  constexpr const char* kDepthNames[] = {"8", "16LE", "16BE"};
  const auto yesNo = [](bool value) { return value ? "yes" : "no"; };
  RecordMediaUsage("QTReaderOpen", {{"Width", std::to_string(movie.Width())},
                                    {"Height", std::to_string(movie.Height())},
                                    {"Length", std::to_string(movie.FrameCount())},
                                    {"Aspect", StringPrintf("%.3lf", movie.Aspect())},
                                    {"Rate", StringPrintf("%.3lf", movie.FrameRate())},
                                    {"Depth", kDepthNames[std::clamp(movie.DepthCode(), 0, 2)]},
                                    {"IsProRes", yesNo(movie.IsProRes() != ABfetch::kNotProRes)},
                                    {"HasAlpha", yesNo(movie.HasAlpha())},
                                    {"HardwareDecode", yesNo(movie.HardwareDecode())},
                                    {"DecodeModes", std::to_string(decodeModes)}});
}

}  // namespace

bool QTReader::Open(const std::string& path) {
  const int decodeModes = MovieDecodeMode();
  path_ = path;
  fetcher_ = std::make_unique<BVfetch>(decodeModes);
  fetcher_->SetWriteIndex(writeIndex_);
  if (fetcher_->Open(path)) {
    RecordOpen(*fetcher_, decodeModes);
  } else {
    // Replaces the fetcher that failed, so if this one fails too, only its error is reported.
    fetcher_ = std::make_unique<AVfetch>();
    fetcher_->SetWriteIndex(writeIndex_);
    if (!fetcher_->Open(path)) {
      ReportReadError(path, fetcher_->Error());
      return false;
    }
    RecordMediaUsage("QTReaderEvent", {{"Message", "Successful AVfetch open"}});
    LogQuietText("QTfetch used AVfetch");
  }
  orientation_ = OrientationOf(fetcher_->Transform());
  ReadMetaSidecar(path);
  return true;
}

int QTReader::Width() const {
  if (!fetcher_) return 0;
  // A quarter turn swaps the sides: a movie stored as 1920 × 1080 is 1080 wide here.
  return OrientationSwapsSides(orientation_) ? fetcher_->Height() : fetcher_->Width();
}
int QTReader::Height() const {
  if (!fetcher_) return 0;
  return OrientationSwapsSides(orientation_) ? fetcher_->Width() : fetcher_->Height();
}

double QTReader::ImageAspect() const {
  if (!fetcher_) return 1;
  const double aspect = fetcher_->Aspect();
  // On its side, a pixel of aspect 2 has aspect 0.5. An aspect of 0 is passed on, as it can't be
  // inverted.
  return OrientationSwapsSides(orientation_) && aspect != 0 ? 1 / aspect : aspect;
}

FrameTurns::Turn::Turn(FrameTurns& turns, int frame) : turns_(turns) {
  std::unique_lock lock(turns.mutex_);
  // Entered before waiting, so that other threads see this frame when they look for the lowest.
  const auto place = turns.waiting_.insert(frame);
  // With 5, 7 and 9 waiting, 5 goes next, and a 3 that arrives before the turn is free goes ahead
  // of it. Two calls for the same frame both qualify, and whichever wakes first takes the turn.
  turns.changed_.wait(lock, [&] { return !turns.busy_ && *turns.waiting_.begin() == frame; });
  // Erased by position, so another call waiting for the same frame number keeps its entry.
  turns.waiting_.erase(place);
  turns.busy_ = true;
}

FrameTurns::Turn::~Turn() {
  {
    const std::lock_guard lock(turns_.mutex_);
    turns_.busy_ = false;
  }
  // All are woken because only the thread with the lowest frame can go on; waking a single other
  // one would leave the turn unused.
  turns_.changed_.notify_all();
}

size_t FrameTurns::Waiting() {
  const std::lock_guard lock(mutex_);
  // The call that holds the turn is not counted, as it left the set on receiving it.
  return waiting_.size();
}

ImgPtr QTReader::Decode(int frame, const FetchOptions& options) {
  const int width = fetcher_->Width(), height = fetcher_->Height();
  // An 8-bit frame whose image keeps its rows as stored is converted straight into the image, which the fetcher's
  // converter then fills on its own threads.
  std::optional<ImageAssembler> early;
  std::optional<ImageAssembler::ByteRows> rows;
  if (fetcher_->DepthCode() == ABfetch::kDepth8) {
    // Built before decoding, on the depth the fetcher announces, so that its rows can be lent out.
    // When the image can't lend its rows, the assembler is still used for copying below.
    early.emplace(width, height, kDepth8, false, options, orientation_);
    rows = early->StoredByteRows();
  }
  std::unique_ptr<ABResp> response;
  {
    // Once the frame is decoded, the next call's decode and the fetcher's next read begin while this one converts.
    std::optional<FrameTurns::Turn> turn(std::in_place, turns_, frame);
    // Only GetFrameInto is given this signal; with GetFrame the turn lasts until the block ends.
    // Leaving the block also frees a turn that was never given up early, even when an error is
    // thrown.
    const auto decoded = [&] {
      turn.reset();
      EndReadTurnEarly();
    };
    const bool fetched = rows ? fetcher_->GetFrameInto(frame, {rows->first, rows->step}, response, decoded)
                              : fetcher_->GetFrame(frame, false, response);
    if (!fetched) throw ImageFileError(fetcher_->Error());
  }
  const int samples = response->bitsPerSample, bitsPerPixel = response->bitsPerPixel;
  const bool deep = samples == ABResp::kSamples16LittleEndian || samples == ABResp::kSamples16BigEndian;
  if (!deep && samples != ABResp::kSamples8) throw ImageFileError(StringPrintf("%d bits a sample", samples));
  // 16-bit samples must come four to a pixel, 64 bits in all; 8-bit ones may come as three or
  // four. The row loop below relies on these layouts alone.
  if (deep ? bitsPerPixel != 64 : bitsPerPixel != 24 && bitsPerPixel != 32)
    throw ImageFileError(StringPrintf("%d bits a pixel", bitsPerPixel));
  // Without lent rows there would be no image data to use, as the copying loop is skipped for such
  // a response.
  if (response->inLentRows && !rows) throw ImageFileError("the frame went into rows that were not lent");

  // The early assembler is kept only for 8-bit samples. If 16-bit ones came after all, it is
  // replaced by one of the right depth. Alpha is kept only from a 16-bit response with four
  // channels.
  if (deep || !early)
    early.emplace(width, height, deep ? kDepth16 : kDepth8, deep && response->channels == 4, options, orientation_);
  ImageAssembler& assembler = *early;
  // A big-endian row is reordered in a scratch row of its own: the fetcher's pixels are only lent.
  std::vector<uint16_t> swapped(samples == ABResp::kSamples16BigEndian ? size_t(width) * 4 : 0);
  // Does nothing when the converter has already filled the image's own rows.
  for (int y = 0; y < height && !response->inLentRows; ++y) {
    const uint8_t* row = response->pixels + y * response->rowBytes;
    if (samples == ABResp::kSamples16BigEndian) {
      // Copies width × 4 samples of two bytes, so each row must hold at least 8 bytes a pixel.
      std::memcpy(swapped.data(), row, swapped.size() * sizeof(uint16_t));
      SwapARGB16ToRGBA(swapped.data(), width);
      assembler.PutRow(y, swapped.data(), 4);
    } else if (deep) {
      assembler.PutRow(y, reinterpret_cast<const uint16_t*>(row), 4);
    } else if (bitsPerPixel == 32) {
      assembler.PutRow(y, row + 1, 4);  // A, R, G, B: the colour starts at the second byte
    } else {
      assembler.PutRow(y, row, 3);
    }
  }
  const ImgPtr& image = assembler.Image();
  image->SetMeta("timestamp", StringPrintf("%.6lf", response->seconds));
  if (!response->timecode.empty()) image->SetMeta("timecode", response->timecode);
  image->SetMeta("orientation", std::to_string(orientation_));
  for (int i = 0; i < fetcher_->MetaCount(); ++i) image->SetMeta(fetcher_->MetaName(i), fetcher_->MetaValue(i));
  return image;
}

ImgPtr QTReader::GetFrame(int frame, const FetchOptions& options) {
  // A frame out of range gives null without a report, unlike one that fails to decode.
  if (!fetcher_ || frame < 0 || frame >= FrameCount()) return nullptr;
  // Only ImageFileError becomes a report and null; other exceptions, such as a failed allocation,
  // pass on to the caller.
  try {
    const ImgPtr image = Decode(frame, options);
    CopyFrameMetadata(image.get(), frame);
    return image;
  } catch (const ImageFileError& error) {
    ReportReadError(path_, error.what());
    return nullptr;
  }
}
