/*
 * Runs an effect on images held in memory by playing the host's part, and reads and writes such
 * images as PFM or PPM files. RunEffect sends the entry point global setup, params setup,
 * pre-render and render in that order, while the effect calls back into FileEffectHost. The
 * commands share that host and one PF_OutData: layer ids recorded at pre-render are looked up at
 * render, and the promised rectangle must be set before the output is lent. Failures come back as
 * text.
 */
#include "programs/effects/file_host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "core/base/files.h"
#include "programs/effects/lens_effect.h"
#include "programs/effects/mapper_effect.h"

namespace fx {

// The size is multiplied as size_t because an int would overflow: 32768 by 32768 pixels of 16
// bytes make 2^34 bytes.
HostImage::HostImage(int width, int height, PF_PixelFormat format)
    : width(width),
      height(height),
      format(format),
      pixels(size_t(width) * size_t(height) * size_t(PixelBytesOf(format))) {}

// Values come back in the format's own scale: 0 to 255, 0 to 32768, or the float as stored.
// Channel 0 is alpha and 1 to 3 are red, green and blue. The wider samples are copied out with
// memcpy, so the byte buffer is never read through a pointer of another type.
float HostImage::Channel(int x, int y, int channel) const {
  const uint8_t* p = Pixel(x, y);
  switch (format) {
    case PF_PixelFormat::ARGB32: return p[channel];
    case PF_PixelFormat::ARGB64: {
      uint16_t value;
      std::memcpy(&value, p + channel * 2, 2);
      return value;
    }
    default: {
      float value;
      std::memcpy(&value, p + channel * 4, 4);
      return value;
    }
  }
}

// Takes a value in the same scale Channel returns. Integer formats clamp first, since converting
// an out-of-range float to an integer is undefined: 300 becomes 255 in 8 bits. Floats are stored
// unclamped, so values above 1 and below 0 survive.
void HostImage::SetChannel(int x, int y, int channel, float value) {
  uint8_t* p = Pixel(x, y);
  switch (format) {
    case PF_PixelFormat::ARGB32: p[channel] = uint8_t(std::clamp(value, 0.0f, 255.0f)); return;
    case PF_PixelFormat::ARGB64: {
      const uint16_t stored = uint16_t(std::clamp(value, 0.0f, 32768.0f));
      std::memcpy(p + channel * 2, &stored, 2);
      return;
    }
    default: std::memcpy(p + channel * 4, &value, 4);
  }
}

namespace {

// The world only borrows the pixels: the image must outlive it and its buffer must not be
// reallocated. The origin stays at 0, 0, which suits a world that covers the whole image.
PF_EffectWorld WorldOf(HostImage& image) {
  PF_EffectWorld world;
  world.width = image.width;
  world.height = image.height;
  world.rowbytes = image.RowBytes();
  world.data = image.pixels.data();
  world.format = image.format;
  return world;
}

// Any empty intersection becomes the zero rectangle, so callers see one form of empty and compute
// a width and height of 0 from it.
IntRect Clipped(IntRect rect, int width, int height) {
  IntersectRectInto(IntRect{0, 0, width, height}, rect);
  if (RectIsEmpty(rect)) rect = {};
  return rect;
}

// Serves one run of one effect. Layer 0 is the job's layer, layer 1 its other image, and the
// output has the size and format of layer 0. Worlds it lends stay valid until it is destroyed.
class FileEffectHost final : public EffectHost {
 public:
  // The job is kept by reference and must outlive the host. The two input images are copied, so
  // whatever an effect writes into a lent layer does not reach the job.
  FileEffectHost(const EffectJob& job) : job_(job), layer_(job.layer), other_(job.other) {
    output_ = HostImage(layer_.width, layer_.height, layer_.format);
  }

  PF_Err AddParam(const PF_ParamDef& def) override {
    params_.push_back(def);
    PF_ParamDef& added = params_.back();
    // A point's default is a share of the layer; the host hands it on in pixels.
    if (def.param_type == PF_Param_POINT) {
      // The default is a percentage in 16.16, so dividing by 100 << 16 gives a share of the layer.
      // For 50 percent of a layer 1920 wide, 3276800 / 6553600 = 0.5, times 1920 is pixel 960,
      // stored as 960 * 65536.
      added.x_value = int32_t(std::lround(double(def.x_default) / (100 << 16) * layer_.width * 65536));
      added.y_value = int32_t(std::lround(double(def.y_default) / (100 << 16) * layer_.height * 65536));
    }
    // Taken after the push, so the first parameter added has index 1; index 0 means the layer
    // itself and is not stored. A job's value under that index replaces what the effect supplied,
    // and its points are given in pixels.
    const int index = int(params_.size());
    if (auto it = job_.values.find(index); it != job_.values.end()) {
      switch (def.param_type) {
        case PF_Param_POPUP: added.popup_value = int32_t(it->second.value); break;
        case PF_Param_FLOAT_SLIDER: added.float_value = it->second.value; break;
        case PF_Param_POINT:
          added.x_value = int32_t(std::lround(it->second.value * 65536));
          added.y_value = int32_t(std::lround(it->second.y * 65536));
          break;
        default: break;
      }
    }
    return PF_Err_NONE;
  }
  PF_Err CheckoutParam(int index, PF_ParamDef& def) override {
    // Index 0 is refused here because the layer is reached through CheckoutLayer instead.
    if (index < 1 || index > int(params_.size())) return PF_Err_INVALID_INDEX;
    def = params_[size_t(index - 1)];
    return PF_Err_NONE;
  }
  PF_Err CheckinParam(PF_ParamDef&) override { return PF_Err_NONE; }

  // Records which layer the id stands for, so that CheckoutLayerPixels can find it during render.
  // Using an id again replaces its earlier layer. A job without a second image answers layer 1
  // with an error.
  PF_Err CheckoutLayer(int index, int checkoutId, const PF_RenderRequest& request, PF_CheckoutResult& result) override {
    const HostImage* image = index == 0 ? &layer_ : index == 1 ? &other_ : nullptr;
    if (!image || (index == 1 && image->pixels.empty())) return PF_Err_INVALID_INDEX;
    result.result_rect = Clipped(request.rect, image->width, image->height);
    result.max_result_rect = {0, 0, image->width, image->height};
    result.ref_width = image->width;
    result.ref_height = image->height;
    checkouts_[checkoutId] = index;
    return PF_Err_NONE;
  }
  PF_Err CheckoutLayerPixels(int checkoutId, PF_EffectWorld** world) override {
    const auto it = checkouts_.find(checkoutId);
    if (it == checkouts_.end()) return PF_Err_INVALID_INDEX;
    // The world spans the whole layer, not just the rectangle asked for at pre-render. Each is
    // allocated on its own so that its address holds when lent_ grows.
    lent_.push_back(std::make_unique<PF_EffectWorld>(WorldOf(it->second == 0 ? layer_ : other_)));
    *world = lent_.back().get();
    return PF_Err_NONE;
  }
  PF_Err CheckoutOutput(PF_EffectWorld** world) override {
    // The output covers what pre-render promised, placed at its layer position.
    const IntRect rect = Clipped(resultRect_, output_.width, output_.height);
    // The row stride remains that of the full output, so a narrower world must be stepped by
    // rowbytes and not by its width.
    auto lent = std::make_unique<PF_EffectWorld>(WorldOf(output_));
    lent->width = rect.right - rect.left;
    lent->height = rect.bottom - rect.top;
    lent->origin_x = rect.left;
    lent->origin_y = rect.top;
    lent->data = RectIsEmpty(rect) ? output_.pixels.data() : output_.Pixel(rect.left, rect.top);
    lent_.push_back(std::move(lent));
    *world = lent_.back().get();
    return PF_Err_NONE;
  }
  // Counts acquisitions by name and ignores the version. Names listed in the job's missingSuites
  // are refused, which lets a run show how an effect copes without them.
  PF_Err AcquireSuite(const char* name, int) override {
    if (job_.missingSuites.contains(name)) return PF_Err_BAD_CALLBACK_PARAM;
    ++held_[name];
    return PF_Err_NONE;
  }
  PF_Err ReleaseSuite(const char* name, int) override {
    const auto it = held_.find(name);
    // Giving back more than was taken is an error, so the count cannot go below zero.
    if (it == held_.end() || it->second == 0) return PF_Err_BAD_CALLBACK_PARAM;
    --it->second;
    return PF_Err_NONE;
  }
  /// The suites acquired and not given back.
  std::string HeldSuites() const {
    std::string held;
    for (const auto& [name, count] : held_)
      if (count > 0) held += (held.empty() ? "" : ", ") + name;
    return held;
  }
  PF_PixelFormat PixelFormat(const PF_EffectWorld& world) override { return world.format; }
  PF_Err PixelData(const PF_EffectWorld& world, void** pixels) override {
    *pixels = nullptr;
    // A job can set an error here to make every request for pixels fail.
    if (job_.pixelDataError) return job_.pixelDataError;
    // Worlds are recognised by address, not content: a copy of a lent world is refused.
    for (const std::unique_ptr<PF_EffectWorld>& lent : lent_)
      if (lent.get() == &world) {
        *pixels = world.data;
        return PF_Err_NONE;
      }
    return PF_Err_BAD_CALLBACK_PARAM;
  }

  // Threads draw row numbers from a shared counter, so a slow row does not hold up the others and
  // each row is handed out once. After an error no further row starts, though rows already running
  // finish, and the first error recorded is returned.
  PF_Err Iterate(int rows, void* refcon, PF_RowCallback callback, PF_EffectWorld* output) override {
    std::mutex lock;
    PF_Err first = PF_Err_NONE;
    int next = 0;
    const auto work = [&] {
      for (;;) {
        int row;
        {
          std::lock_guard guard(lock);
          if (next >= rows || first) return;
          row = next++;
        }
        // The callback runs outside the lock; holding it here would make the rows run one at a
        // time.
        const PF_Err error =
            callback(refcon, 0, row, static_cast<uint8_t*>(output->data) + std::ptrdiff_t(row) * output->rowbytes);
        if (error) {
          std::lock_guard guard(lock);
          if (!first) first = error;
        }
      }
    };
    std::vector<std::thread> workers;
    // Counting starts at 1 because the calling thread works too: 4 threads means 3 workers, and 0
    // or 1 means none.
    for (int i = 1; i < std::max(job_.threads, 1); ++i) workers.emplace_back(work);
    work();
    // The workers use this function's locals by reference, so all must end before it returns;
    // after that, reading the error needs no lock.
    for (std::thread& worker : workers) worker.join();
    return first;
  }

  /// Bilinear, transparent black outside the source.
  PF_Err SubpixelSample(int32_t x, int32_t y, const PF_SampPB& params, void* destination) override {
    const PF_EffectWorld& src = *params.src;
    const double fx = x / 65536.0, fy = y / 65536.0;
    // Floor, not truncation, keeps the weights right left of and above the source. At x = -32768,
    // or -0.5, x0 is -1 and tx is 0.5: pixel -1 is skipped and pixel 0 counts half. Truncation
    // would give x0 = 0 and a negative weight.
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double tx = fx - x0, ty = fy - y0;
    const int bytes = PixelBytesOf(src.format);
    double sum[4] = {};
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        const int px = x0 + i, py = y0 + j;
        // A neighbour outside adds nothing and the other weights are not rescaled, which fades the
        // edge, alpha included, towards transparent black.
        if (px < 0 || py < 0 || px >= src.width || py >= src.height) continue;
        const double w = (i ? tx : 1 - tx) * (j ? ty : 1 - ty);
        const uint8_t* p = static_cast<const uint8_t*>(src.data) + std::ptrdiff_t(py) * src.rowbytes + px * bytes;
        for (int c = 0; c < 4; ++c) {
          double value;
          if (src.format == PF_PixelFormat::ARGB32) {
            value = p[c];
          } else if (src.format == PF_PixelFormat::ARGB64) {
            uint16_t v;
            std::memcpy(&v, p + c * 2, 2);
            value = v;
          } else {
            float v;
            std::memcpy(&v, p + c * 4, 4);
            value = v;
          }
          sum[c] += w * value;
        }
      }
    auto* to = static_cast<uint8_t*>(destination);
    for (int c = 0; c < 4; ++c) {
      if (src.format == PF_PixelFormat::ARGB32) {
        // The weights are never negative and sum to at most 1, so the rounded result stays within
        // the range of the source samples and needs no clamp.
        to[c] = uint8_t(std::lround(sum[c]));
      } else if (src.format == PF_PixelFormat::ARGB64) {
        const uint16_t v = uint16_t(std::lround(sum[c]));
        std::memcpy(to + c * 2, &v, 2);
      } else {
        const float v = float(sum[c]);
        std::memcpy(to + c * 4, &v, 4);
      }
    }
    return PF_Err_NONE;
  }

  // Must be called between pre-render and render, since CheckoutOutput sizes its world by it.
  void SetResultRect(const IntRect& rect) { resultRect_ = rect; }
  // Moves the pixels out, so it is for the end of a run: the host has no output to lend
  // afterwards.
  HostImage TakeOutput() { return std::move(output_); }

 private:
  const EffectJob& job_;
  HostImage layer_, other_, output_;
  std::vector<PF_ParamDef> params_;
  // Checkout id to layer index, filled at pre-render and read at render.
  std::map<int, int> checkouts_;
  std::map<std::string, int> held_;
  // Owns the worlds, not the pixels they point to.
  std::vector<std::unique_ptr<PF_EffectWorld>> lent_;
  IntRect resultRect_;
};

std::string Failed(const char* step, PF_Err error, const PF_OutData& out) {
  return std::string(step) + " failed with error " + std::to_string(error) +
         (out.return_msg[0] ? std::string(": ") + out.return_msg : std::string());
}

}  // namespace

EntryPoint EntryPointOf(EffectKind kind) { return kind == EffectKind::Lens ? LensEntryPoint : MapperEntryPoint; }

// Both alternatives are strings, so only the index tells them apart: 0 holds the effect's text, 1
// the error.
std::variant<std::string, std::string> AboutText(EffectKind kind) {
  EffectJob job;
  job.kind = kind;
  FileEffectHost host(job);
  PF_InData in;
  in.host = &host;
  PF_OutData out;
  if (const PF_Err error = EntryPointOf(kind)(PF_Cmd_ABOUT, &in, &out, nullptr, nullptr))
    return std::variant<std::string, std::string>(std::in_place_index<1>, Failed("About", error, out));
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::string(out.return_msg));
}

namespace {

// A missing key and an empty value both give an empty string; with duplicates, the first wins.
std::string PropertyOf(const std::vector<RegistrationProperty>& registration, std::string_view key) {
  for (const RegistrationProperty& property : registration)
    if (property.key == key) return property.value;
  return {};
}

std::string NameOf(const std::vector<RegistrationProperty>& registration) {
  const std::string name = PropertyOf(registration, "name");
  return name.empty() ? std::string("The effect") : name;
}

}  // namespace

std::string RegistrationProblem(const std::vector<RegistrationProperty>& registration) {
  const std::string kind = PropertyOf(registration, "kind");
  if (kind == "eFKT") return {};
  return NameOf(registration) + " is registered as '" + kind + "', not as an effect";
}

// Compares the declared version and flags with what global setup put into out, so it means
// something only after that command. An empty result is agreement.
std::string RegistrationDisagreement(const std::vector<RegistrationProperty>& registration, const PF_OutData& out) {
  const std::pair<const char*, uint32_t> reported[] = {
      {"eVER", out.my_version}, {"eGLO", out.out_flags}, {"eGL2", out.out_flags2}};
  for (const auto& [key, value] : reported) {
    const std::string declared = PropertyOf(registration, key);
    char* end = nullptr;
    // Base 0 accepts hexadecimal and decimal alike: "0x400" and "1024" both match 0x400. Text left
    // after the number counts as a disagreement.
    const unsigned long number = std::strtoul(declared.c_str(), &end, 0);
    if (declared.empty() || *end || number != value) {
      char text[16];
      std::snprintf(text, sizeof text, "0x%08X", value);
      return NameOf(registration) + " declares " + key + " " + (declared.empty() ? "nothing" : declared) +
             " but its global setup reports " + text;
    }
  }
  return {};
}

std::variant<HostImage, std::string> RunEffect(const EffectJob& job) {
  const std::vector<RegistrationProperty> registration = RegistrationProperties(job.kind);
  if (std::string problem = RegistrationProblem(registration); !problem.empty()) return problem;
  FileEffectHost host(job);
  PF_InData in;
  in.host = &host;
  PF_OutData out;
  const EntryPoint entry = EntryPointOf(job.kind);
  // Every command gives back the suites it took before it returns.
  const auto run = [&](const char* step, PF_Cmd command, void* extra) -> std::optional<std::string> {
    const PF_Err error = entry(command, &in, &out, nullptr, extra);
    // Checked before the command's own error, so suites left held are reported even when the
    // command also failed.
    if (const std::string held = host.HeldSuites(); !held.empty())
      return std::string(step) + " left suites acquired: " + held;
    if (error) return Failed(step, error, out);
    return std::nullopt;
  };
  if (auto failed = run("Global setup", PF_Cmd_GLOBAL_SETUP, nullptr)) return *failed;
  if (std::string disagreement = RegistrationDisagreement(registration, out); !disagreement.empty())
    return disagreement;
  if (auto failed = run("Params setup", PF_Cmd_PARAMS_SETUP, nullptr)) return *failed;
  PF_PreRenderExtra pre;
  // The request is for the whole layer; the effect may promise a smaller rectangle in its result.
  pre.output_request.rect = {0, 0, job.layer.width, job.layer.height};
  const auto preFailed = run("Pre-render", PF_Cmd_SMART_PRE_RENDER, &pre);
  // Whatever the effect attached is the host's to free, also after a failure.
  std::unique_ptr<void, void (*)(void*)> attached(
      pre.output.pre_render_data,
      pre.output.delete_pre_render_data_func ? pre.output.delete_pre_render_data_func : [](void*) {});
  if (preFailed) return *preFailed;
  host.SetResultRect(pre.output.result_rect);
  PF_SmartRenderExtra render;
  render.pre_render_data = pre.output.pre_render_data;
  if (auto failed = run("Render", PF_Cmd_SMART_RENDER, &render)) return *failed;
  // An effect can return no error and still report trouble through this flag, in which case its
  // message is the result and not the image.
  if (out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) return std::string(out.return_msg);
  return host.TakeOutput();
}

namespace {

// Returns the next word of the header, dropping comments from a word that starts with # to the end
// of its line. From "P6 # note", then "640 480" on the next line, successive calls give P6, 640
// and 480.
std::string ReadToken(std::istream& in) {
  std::string token;
  while (in >> token && token[0] == '#') std::getline(in, token);
  return token;
}

}  // namespace

std::variant<HostImage, std::string> ReadImageFile(const std::string& path, PF_PixelFormat format) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "can't open " + path;
  const std::string magic = ReadToken(in);
  const int width = std::atoi(ReadToken(in).c_str()), height = std::atoi(ReadToken(in).c_str());
  const std::string scaleText = ReadToken(in);
  // Takes exactly the one whitespace byte that ends the header. Skipping whitespace in general
  // would also eat pixel bytes that happen to look like it.
  in.get();
  if ((magic != "PF" && magic != "P6") || width <= 0 || height <= 0 || width > 32768 || height > 32768)
    return path + " is not a colour PFM or PPM image";
  const bool floats = magic == "PF";
  const int maximum = std::atoi(scaleText.c_str());
  // In a PFM the sign of the scale gives the byte order, negative for little-endian. Its size is
  // not applied, and text that is no number reads as 0 and is refused.
  if (floats && std::atof(scaleText.c_str()) >= 0) return path + " is a big-endian float map, which is not read here";
  if (!floats && (maximum <= 0 || maximum > 65535)) return path + " has no valid maximum value";
  const int sampleBytes = floats ? 4 : maximum > 255 ? 2 : 1;
  // The header alone does not make the image: a file without the pixels it names is short before anything is held.
  const std::streamoff start = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.seekg(start);
  // The product is formed as a streamoff because 32768 by 32768 pixels of 12 bytes need about 12.9
  // billion bytes. Extra bytes after the pixels are accepted.
  if (!in || end - start < std::streamoff(width) * height * 3 * sampleBytes) return path + " is short";
  // The optional lets construction sit inside the try while the image lives on after it.
  std::optional<HostImage> held;
  try {
    held.emplace(width, height, format);
  } catch (const std::bad_alloc&) {
    return "no memory for the image of " + path;
  }
  HostImage& image = *held;
  // The value of full intensity in the target format. Neither file type carries alpha, so each
  // pixel is given this as its alpha and is opaque.
  const float white = format == PF_PixelFormat::ARGB32 ? 255 : format == PF_PixelFormat::ARGB64 ? 32768 : 1;
  if (floats) {
    std::vector<float> row(size_t(width) * 3);
    for (int y = height - 1; y >= 0; --y) {  // bottom row first
      if (!in.read(reinterpret_cast<char*>(row.data()), std::streamsize(row.size() * 4))) return path + " is short";
      for (int x = 0; x < width; ++x) {
        image.SetChannel(x, y, 0, white);
        for (int c = 0; c < 3; ++c) image.SetChannel(x, y, c + 1, row[size_t(x) * 3 + size_t(c)] * white);
      }
    }
    // The name is a reference into the optional, so without the move the pixels would be copied
    // into the result.
    return std::move(image);
  }
  std::vector<uint8_t> row(size_t(width) * 3 * size_t(sampleBytes));
  for (int y = 0; y < height; ++y) {
    if (!in.read(reinterpret_cast<char*>(row.data()), std::streamsize(row.size()))) return path + " is short";
    for (int x = 0; x < width; ++x) {
      image.SetChannel(x, y, 0, white);
      for (int c = 0; c < 3; ++c) {
        const size_t at = (size_t(x) * 3 + size_t(c)) * size_t(sampleBytes);
        // Two-byte samples are stored high byte first: 0x12 then 0x34 is 4660.
        const int value = sampleBytes == 2 ? row[at] << 8 | row[at + 1] : row[at];
        // Scales by the file's own maximum: with a maximum of 1023, a sample of 1023 becomes 32768
        // in the 16-bit format.
        image.SetChannel(x, y, c + 1, float(value) / float(maximum) * white);
      }
    }
  }
  return std::move(image);
}

// Returns an empty string on success. Alpha is not written, so reading the file back gives an
// opaque image.
std::string WriteImageFile(const std::string& path, const HostImage& image) {
  // The image goes to a file beside the output, which takes the output's place only once it is whole: a failed
  // write leaves the earlier output as it was.
  const auto write = [&](const std::string& temporaryPath) {
    std::ofstream out(temporaryPath, std::ios::binary);
    if (!out) return false;
    const float white = image.format == PF_PixelFormat::ARGB32   ? 255
                        : image.format == PF_PixelFormat::ARGB64 ? 32768
                                                                 : 1;
    if (image.format == PF_PixelFormat::ARGB128) {
      // The scale of -1.0 marks the floats as little-endian, which ReadImageFile requires; the
      // rows follow bottom first, as it expects.
      out << "PF\n" << image.width << " " << image.height << "\n-1.0\n";
      std::vector<float> row(size_t(image.width) * 3);
      for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x)
          for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + size_t(c)] = image.Channel(x, y, c + 1);
        out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size() * 4));
      }
    } else {
      const bool wide = image.format == PF_PixelFormat::ARGB64;
      out << "P6\n" << image.width << " " << image.height << "\n" << (wide ? 65535 : 255) << "\n";
      std::vector<uint8_t> row;
      for (int y = 0; y < image.height; ++y) {
        row.clear();
        for (int x = 0; x < image.width; ++x)
          for (int c = 0; c < 3; ++c) {
            // The 16-bit format tops out at 32768 but the file at 65535, so 16384 becomes 32767.5,
            // rounds to 32768 and is written as the bytes 128 and 0.
            const int value = int(std::lround(image.Channel(x, y, c + 1) / white * (wide ? 65535 : 255)));
            if (wide) row.push_back(uint8_t(value >> 8));
            row.push_back(uint8_t(value));
          }
        out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
      }
    }
    // Closing flushes what is still buffered, so a write that fails only then shows in the state
    // returned below.
    out.close();
    return bool(out);
  };
  return WriteFileSafely(path, write) ? std::string() : "can't write " + path;
}

}  // namespace fx
