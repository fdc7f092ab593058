#include "engine/movie/qt_reader.h"

#include "core/base/strings.h"
#include "core/prefs/apply_preferences.h"
#include "engine/formats/image_rows.h"
#include "engine/formats/media_report.h"

namespace {

int OrientationOf(const std::array<double, 4>& transform) {
  using Turn = std::array<double, 4>;
  if (transform == Turn{0, 1, -1, 0}) return kOrientationClockwise;
  if (transform == Turn{0, -1, 1, 0}) return kOrientationAnticlockwise;
  return transform == Turn{-1, 0, 0, -1} ? kOrientationHalfTurn : kOrientationUpright;
}

void RecordOpen(const MovieInfo& movie, int decodeModes) {
  constexpr const char* kDepthNames[] = {"8", "16LE", "16BE"};
  RecordMediaUsage("QTReaderOpen", {{"Width", std::to_string(movie.width)},
                                    {"Height", std::to_string(movie.height)},
                                    {"Length", std::to_string(movie.frameCount)},
                                    {"Aspect", StringPrintf("%.3lf", movie.aspect)},
                                    {"Rate", StringPrintf("%.3lf", movie.frameRate)},
                                    {"Depth", kDepthNames[int(movie.depth)]},
                                    {"IsProRes", movie.proRes != ProResFamily::None ? "yes" : "no"},
                                    {"HasAlpha", movie.hasAlpha ? "yes" : "no"},
                                    {"HardwareDecode", "no"},
                                    {"DecodeModes", std::to_string(decodeModes)}});
}

MovieRows RowsOf(const ImgBuffer& image) {
  auto* top = static_cast<uint8_t*>(image.RowData(0));
  return {top, static_cast<uint8_t*>(image.RowData(image.Height() > 1)) - top};
}

}  // namespace

bool QTReader::Open(const std::string& path) {
  const int decodeModes = MovieDecodeMode();
  path_ = path;
  if (!fetcher_.Open(path, decodeModes)) {
    ReportReadError(path, fetcher_.Error());
    return false;
  }
  orientation_ = OrientationOf(fetcher_.Info().transform);
  RecordOpen(fetcher_.Info(), decodeModes);
  ReadMetaSidecar(path);
  return true;
}

int QTReader::Width() const {
  return OrientationSwapsSides(orientation_) ? fetcher_.Info().height : fetcher_.Info().width;
}
int QTReader::Height() const {
  return OrientationSwapsSides(orientation_) ? fetcher_.Info().width : fetcher_.Info().height;
}

double QTReader::ImageAspect() const {
  return OrientationSwapsSides(orientation_) ? 1 / fetcher_.Info().aspect : fetcher_.Info().aspect;
}

FrameTurns::Turn::Turn(FrameTurns& turns, int frame) : turns_(turns) {
  std::unique_lock lock(turns.mutex_);
  const auto place = turns.waiting_.insert(frame);
  turns.changed_.wait(lock, [&] { return !turns.busy_ && *turns.waiting_.begin() == frame; });
  turns.waiting_.erase(place);
  turns.busy_ = true;
}

FrameTurns::Turn::~Turn() {
  {
    const std::lock_guard lock(turns_.mutex_);
    turns_.busy_ = false;
  }
  turns_.changed_.notify_all();
}

size_t FrameTurns::Waiting() {
  const std::lock_guard lock(mutex_);
  return waiting_.size();
}

ImgPtr QTReader::Decode(int frame, const FetchOptions& options) {
  const MovieInfo& movie = fetcher_.Info();
  const bool deep = movie.depth != MovieDepth::Bits8;
  ImageAssembler assembler(movie.width, movie.height, deep ? kDepth16 : kDepth8, deep && movie.hasAlpha, options,
                           orientation_);
  const ImgPtr& image = assembler.Image();
  const bool wide = image->Depth() != kDepth8 || image->HasAlpha();
  const MovieRows direct = !wide && orientation_ == kOrientationUpright ? RowsOf(*image) : MovieRows{};

  const FrameTurns::Turn turn(turns_, frame);
  const auto response = fetcher_.GetFrame(frame, wide ? MoviePixels::Rgba16 : MoviePixels::Bgr8, direct);
  if (!response) throw ImageFileError(fetcher_.Error());
  for (int y = 0; y < movie.height && response->rows.top != direct.top; ++y) {
    const uint8_t* row = response->rows.top + y * response->rows.rowBytes;
    if (wide)
      assembler.PutRow(y, reinterpret_cast<const uint16_t*>(row), 4);
    else
      assembler.PutRow(y, row, 3, ImageAssembler::Order::Bgr);
  }
  image->SetMeta("timestamp", StringPrintf("%.6lf", response->seconds));
  if (!response->timecode.empty()) image->SetMeta("timecode", response->timecode);
  image->SetMeta("orientation", std::to_string(orientation_));
  for (const auto& [name, value] : movie.metadata) image->SetMeta(name, value);
  return image;
}

ImgPtr QTReader::GetFrame(int frame, const FetchOptions& options) {
  if (frame < 0 || frame >= FrameCount()) return nullptr;
  try {
    const ImgPtr image = Decode(frame, options);
    CopyFrameMetadata(image.get(), frame);
    return image;
  } catch (const ImageFileError& error) {
    ReportReadError(path_, error.what());
    return nullptr;
  }
}
