/*
 * Gives scripts access to an image's pixels, alpha, metadata and properties, and to operations
 * that make new images from it. FunEval looks a member up in kMembers and passes it the buffer;
 * each entry checks its own arguments, and those that change the image call RefusesChange before
 * they write. Pixel members then go through PixelAt, so coordinates are checked before the buffer
 * is touched. Operations such as "Denoise" return a new image object and leave the source as it
 * is. GetAttribute and SetAttribute handle the properties of the buffer as a whole.
 */
#include "script/objects/image_thing.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/base/strings.h"
#include "core/image/filters.h"
#include "core/image/img_buffer.h"
#include "engine/calibration/grid_detect.h"
#include "engine/formats/movie_output.h"
#include "engine/preprocess/uv_maps.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "script/objects/wrapper.h"

namespace {

using ImageMember = TslPtr (*)(MrvImageThing& t, ImgBuffer& image, const TslCall& call);

/// Only images that were made writable reach here; the others refuse every change first.
ImgBuffer& Writable(MrvImageThing& t) { return const_cast<ImgBuffer&>(*t.image); }

// Used next to Matches, so that an argument which is counted but absent is turned away before its
// number is read.
bool AllPresent(const TslCall& call) {
  for (int i = 0; i < call.Count(); ++i) {
    if (!call.Has(i)) return false;
  }
  return true;
}

bool OnImage(const ImgBuffer& image, int x, int y) {
  return x >= 0 && y >= 0 && x < image.Width() && y < image.Height();
}

/// The pixel of arguments 0 and 1 when they lie on the image; else the error and false.
bool PixelAt(const ImgBuffer& image, const TslCall& call, int& x, int& y) {
  // Writes x and y even when the pixel is off the image, so callers may use them only after a true
  // result.
  x = call.Int(0), y = call.Int(1);
  if (OnImage(image, x, y)) return true;
  call.Error("Image XY coordinates off edge");
  return false;
}

// True means that the change was refused and the error already reported, so the caller just
// returns null. Calling it before PixelAt makes a read-only image give that error even for
// coordinates off the edge.
bool RefusesChange(MrvImageThing& t, const TslCall& call) {
  if (!t.readOnly) return false;
  call.Error("Attempt to change a read-only image");
  return true;
}

/// Red + 256 green + 65536 blue, as the colour preferences pack it; the 8-bit row holds blue, green, red.
void PutPacked(ImgBuffer& image, int x, int y, int packed) {
  // Each part is cut to its low 8 bits: 197121 = 3 * 65536 + 2 * 256 + 1 gives blue 3, green 2 and
  // red 1.
  const uint8_t bgr[3] = {uint8_t((packed >> 16) & 255), uint8_t((packed >> 8) & 255), uint8_t(packed & 255)};
  image.PutRow8(x, y, 1, bgr);
}

// `channel` indexes a red, green, blue float row: 0, 1 or 2.
TslPtr Channel(ImgBuffer& image, const TslCall& call, int channel) {
  int x = 0, y = 0;
  if (!call.Matches("nn") || !AllPresent(call)) return call.NoSuchMember();
  if (!PixelAt(image, call, x, y)) return nullptr;
  float rgb[3] = {};
  image.GetRowFloat(x, y, 1, rgb);
  return call.Result(double(rgb[channel]));
}

TslPtr SetChannel(MrvImageThing& t, ImgBuffer& image, const TslCall& call, int channel) {
  int x = 0, y = 0;
  if (!call.Matches("nnn") || !AllPresent(call)) return call.NoSuchMember();
  if (RefusesChange(t, call) || !PixelAt(image, call, x, y)) return nullptr;
  float rgb[3] = {};
  // The buffer is written a whole pixel at a time, so the pixel is read first and the other two
  // channels go back with the values they had.
  image.GetRowFloat(x, y, 1, rgb);
  rgb[channel] = float(call.Number(2));
  Writable(t).PutRowFloat(x, y, 1, rgb);
  return nullptr;
}

TslPtr MetaText(const ImgBuffer& image, const TslCall& call, bool value) {
  if (!call.Matches("n")) return call.NoSuchMember();
  const int index = call.Int(0);
  // Metadata is counted from 1 here. An index out of range gives an empty text, not an error, so a
  // script can read past the end without stopping.
  if (index < 1 || index > image.MetaCount()) return call.Result(std::string());
  return call.Result(value ? image.MetaValue(index - 1) : image.MetaName(index - 1));
}

// Plain function pointers, so the lambdas cannot capture and get what they need as parameters.
// Wrong arguments are answered with NoSuchMember, as if the name did not exist.
const std::pair<const char*, ImageMember> kMembers[] = {
    {"Color",
     [](MrvImageThing&, ImgBuffer& image, const TslCall& call) -> TslPtr {
       int x = 0, y = 0;
       if (!call.Matches("nn") || !AllPresent(call)) return call.NoSuchMember();
       if (!PixelAt(image, call, x, y)) return nullptr;
       uint8_t bgr[3] = {};
       image.GetRow8(x, y, 1, bgr);
       return call.Result(double(bgr[2] * 65536 + bgr[1] * 256 + bgr[0]));
     }},
    {"Red", [](MrvImageThing&, ImgBuffer& image, const TslCall& call) { return Channel(image, call, 0); }},
    {"Green", [](MrvImageThing&, ImgBuffer& image, const TslCall& call) { return Channel(image, call, 1); }},
    {"Blue", [](MrvImageThing&, ImgBuffer& image, const TslCall& call) { return Channel(image, call, 2); }},
    {"Alpha",
     [](MrvImageThing&, ImgBuffer& image, const TslCall& call) -> TslPtr {
       int x = 0, y = 0;
       if (!call.Matches("nn") || !AllPresent(call)) return call.NoSuchMember();
       if (!PixelAt(image, call, x, y)) return nullptr;
       // An image without an alpha plane counts as fully opaque.
       if (!image.HasAlpha()) return call.Result(1.0);
       uint8_t alpha = 0;
       image.ReadAlphaSpan(x, y, 1, &alpha);
       // The stored byte is scaled to the range 0 to 1: 255 reads as 1 and 51 as 0.2.
       return call.Result(alpha / 255.0);
     }},
    {"SetColor",
     [](MrvImageThing& t, ImgBuffer& image, const TslCall& call) -> TslPtr {
       int x = 0, y = 0;
       if (!call.Matches("nnn") || !AllPresent(call)) return call.NoSuchMember();
       if (RefusesChange(t, call) || !PixelAt(image, call, x, y)) return nullptr;
       PutPacked(Writable(t), x, y, call.Int(2));
       return nullptr;
     }},
    {"SetRGB",
     [](MrvImageThing& t, ImgBuffer& image, const TslCall& call) -> TslPtr {
       int x = 0, y = 0;
       if (!call.Matches("nnnnn") || !AllPresent(call)) return call.NoSuchMember();
       if (RefusesChange(t, call) || !PixelAt(image, call, x, y)) return nullptr;
       const float rgb[3] = {float(call.Number(2)), float(call.Number(3)), float(call.Number(4))};
       Writable(t).PutRowFloat(x, y, 1, rgb);
       return nullptr;
     }},
    {"SetRed", [](MrvImageThing& t, ImgBuffer& image, const TslCall& call) { return SetChannel(t, image, call, 0); }},
    {"SetGreen", [](MrvImageThing& t, ImgBuffer& image, const TslCall& call) { return SetChannel(t, image, call, 1); }},
    {"SetBlue", [](MrvImageThing& t, ImgBuffer& image, const TslCall& call) { return SetChannel(t, image, call, 2); }},
    {"SetAlpha",
     [](MrvImageThing& t, ImgBuffer& image, const TslCall& call) -> TslPtr {
       int x = 0, y = 0;
       if (!call.Matches("nnn") || !AllPresent(call)) return call.NoSuchMember();
       if (RefusesChange(t, call) || !PixelAt(image, call, x, y)) return nullptr;
       // Without an alpha plane there is nothing to write to, and the call is ignored without an
       // error. A script has to set "hasAlpha" to 1 first.
       if (!image.HasAlpha()) return nullptr;
       // The reverse of the scaling in "Alpha", rounded to the nearest byte: 1 gives 255, and 0.5
       // gives 127.5, which lround takes to 128.
       const uint8_t alpha = uint8_t(std::lround(call.Number(2) * 255) & 255);
       Writable(t).WriteAlphaSpan(x, y, 1, &alpha);
       return nullptr;
     }},
    {"Fill",
     [](MrvImageThing& t, ImgBuffer& image, const TslCall& call) -> TslPtr {
       // The first four numbers are the corners. After them comes either one packed colour, five
       // numbers in all, or three float channels, seven in all.
       const bool packed = call.Matches("nnnnn"), floats = call.Matches("nnnnnnn");
       if ((!packed && !floats) || !AllPresent(call)) return call.NoSuchMember();
       if (RefusesChange(t, call)) return nullptr;
       const int x0 = call.Int(0), y0 = call.Int(1), x1 = call.Int(2), y1 = call.Int(3);
       // Testing the low corner against 0 and the high corner against the size is enough: if the
       // corners are swapped, the loops below do not run and nothing is written.
       if (x0 < 0 || y0 < 0 || x1 >= image.Width() || y1 >= image.Height())
         return call.Error("Image XY coordinates off edge");
       const float rgb[3] = {float(call.Number(4)), float(call.Number(5)), float(call.Number(6))};
       // Both corners belong to the area, so x from 2 to 4 fills three columns, and equal corners
       // fill a single pixel.
       for (int y = y0; y <= y1; ++y) {
         for (int x = x0; x <= x1; ++x) {
           if (packed)
             PutPacked(Writable(t), x, y, call.Int(4));
           else
             Writable(t).PutRowFloat(x, y, 1, rgb);
         }
       }
       return nullptr;
     }},
    {"Write",
     [](MrvImageThing& t, ImgBuffer& image, const TslCall& call) -> TslPtr {
       if (!call.Matches("s|sn") || !AllPresent(call)) return call.NoSuchMember();
       // The permission check comes before the file is touched. A refusal returns 0, the same
       // result as a failed save.
       if (!MayWriteFile(t.interp, call.Text(0))) return call.Result(0.0);
       const std::string comment = call.Count() > 1 ? call.Text(1) : std::string();
       // The comment and the pixel aspect are optional; when left out they are an empty text and
       // 1.
       const double pixelAspect = call.Count() > 2 ? call.Number(2) : 1;
       return call.Result(SaveImageFile(call.Text(0), image, {}, pixelAspect, comment) ? 1.0 : 0.0);
     }},
    {"InvertUVMap",
     [](MrvImageThing& t, ImgBuffer& image, const TslCall& call) -> TslPtr {
       if (!call.Matches("nn")) return call.NoSuchMember();
       // A size of zero or less gives null without an error, and InvertUVMap is not called.
       if (call.Int(0) <= 0 || call.Int(1) <= 0) return nullptr;
       ImgPtr inverse = InvertUVMap(image, call.Int(0), call.Int(1));
       return inverse ? new MrvImageThing(t.interp, std::move(inverse), call.line) : nullptr;
     }},
    {"ApplyUVMap",
     [](MrvImageThing& t, ImgBuffer& image, const TslCall& call) -> TslPtr {
       const auto* map = call.Count() == 1 ? call[0].As<MrvImageThing>() : nullptr;
       // The argument must be an image object that holds a buffer; an empty one is treated like a
       // wrong argument, since it is dereferenced below.
       if (!map || !map->image) return call.NoSuchMember();
       ImgPtr mapped = ApplyUVMap(image, *map->image);
       return mapped ? new MrvImageThing(t.interp, std::move(mapped), call.line) : nullptr;
     }},
    {"Denoise",
     [](MrvImageThing& t, ImgBuffer& image, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       // Works on a clone, so the script's own image keeps its pixels. This is why "Denoise" needs
       // no read-only check.
       ImgPtr denoised = DenoiseImage(image.Clone(), true, true, call.Number(0));
       return denoised ? new MrvImageThing(t.interp, std::move(denoised), call.line) : nullptr;
     }},
    {"CheckeredCorners",
     [](MrvImageThing& t, ImgBuffer& image, const TslCall& call) -> TslPtr {
       if (!call.Matches("nn")) return call.NoSuchMember();
       ImgPtr response = CheckeredCorners(image, call.Number(0), call.Number(1));
       return response ? new MrvImageThing(t.interp, std::move(response), call.line) : nullptr;
     }},
    {"MetaValue",
     [](MrvImageThing&, ImgBuffer& image, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       return call.Result(image.FindMeta(call.Text(0)));
     }},
    {"SetMetaValue",
     [](MrvImageThing& t, ImgBuffer&, const TslCall& call) -> TslPtr {
       // Only the name has to be a text. The value's kind is not tested, and its text form is what
       // gets stored.
       if (call.Count() != 2 || !call[0].Is(KIND_STRING)) return call.NoSuchMember();
       if (RefusesChange(t, call)) return nullptr;
       Writable(t).SetMeta(call.Text(0), call.Text(1));
       return nullptr;
     }},
    {"MetaPresent",
     [](MrvImageThing&, ImgBuffer& image, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       // Tells an absent entry from one whose value is empty, which the text returned by
       // "MetaValue" may not show.
       return call.Result(image.HasMeta(call.Text(0)) ? 1.0 : 0.0);
     }},
    {"MetaNameByIndex",
     [](MrvImageThing&, ImgBuffer& image, const TslCall& call) { return MetaText(image, call, false); }},
    {"MetaValueByIndex",
     [](MrvImageThing&, ImgBuffer& image, const TslCall& call) { return MetaText(image, call, true); }},
    {"MetaCount",
     [](MrvImageThing&, ImgBuffer& image, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       return call.Result(double(image.MetaCount()));
     }},
};

}  // namespace

double MrvImageThing::Compare(TslRef& other) {
  const ImgBuffer* a = image.get();
  const ImgBuffer* b = static_cast<MrvImageThing&>(other).image.get();
  // Compares the identity of the buffers, not their pixels: two objects are equal when they share
  // one buffer. std::less is used because it gives a consistent order for unrelated pointers,
  // which a plain < does not promise.
  return std::less<const ImgBuffer*>()(a, b) ? -1 : a == b ? 0 : 1;
}

TslPtr MrvImageThing::GetAttribute(std::string_view name, int atLine) {
  const TslCall reply{interp, {}, atLine};
  // This and "readOnly" come before the null test, so a script can ask an empty image object about
  // itself.
  if (name == "valid") return reply.Result(image != nullptr);
  if (name == "readOnly") return reply.Result(double(readOnly));
  // An empty object has width and height 0; its other properties read as null.
  if (!image) return name == "width" || name == "height" ? reply.Result(0.0) : nullptr;
  if (name == "width") return reply.Result(image->Width());
  if (name == "height") return reply.Result(image->Height());
  if (name == "format") {
    ImgDescriptor descriptor;
    // The format is the descriptor's depth, or -1 when the buffer cannot give a descriptor.
    return reply.Result(image->GetDescriptor(&descriptor) ? descriptor.depth : -1);
  }
  if (name == "scaling") return reply.Result(double(image->FloatScale()));
  if (name == "isMonochrome") return reply.Result(double(image->IsMono()));
  if (name == "isFloat") return reply.Result(double(image->FloatKind()));
  if (name == "is16Bit") return reply.Result(double(image->Is16Bit()));
  if (name == "hasAlpha") return reply.Result(double(image->HasAlpha()));
  return nullptr;
}

// Only "scaling" and "hasAlpha" may be written, with a number; anything else is refused, which the assignment
// reports.
bool MrvImageThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (!image || !value) return false;
  // Tested before the name and the value, so even an unknown attribute gives this error on a
  // read-only image.
  if (readOnly) {
    Error("Attempt to change a read-only image");
    return false;
  }
  const std::optional<double> number = NumberOf(value);
  if (!number) return false;
  if (name == "scaling") {
    Writable(*this).SetFloatScale(float(*number));
    return true;
  }
  if (name == "hasAlpha") {
    ImgBuffer& own = Writable(*this);
    // The number is truncated first, so 1.7 also turns alpha on, while any result other than 1
    // removes the plane. Writing 1 to an image that already has alpha resets the whole plane to
    // 255.
    if (TslTruncate(*number) == 1) {
      own.AllocateAlpha();
      std::fill_n(own.AlphaData(), own.AlphaSize(), uint8_t(255));  // A new plane is opaque.
    } else {
      own.AllocateAlpha(kAlphaNone);
    }
    return true;
  }
  return false;
}

TslPtr MrvImageThing::FunEval(std::string_view name, const TslCall& call) {
  for (const auto& [member, run] : kMembers) {
    if (name != member) continue;
    // Without a buffer even a known member is reported as missing. The entries rely on this, since
    // they take the image by reference.
    if (!image) return call.NoSuchMember();
    // Constness is cast away for read-only images too, so it protects nothing here; an entry that
    // changes the buffer has to call RefusesChange itself.
    return run(*this, const_cast<ImgBuffer&>(*image), call);
  }
  return call.NoSuchMember();
}

std::string MrvImageThing::Description() { return StringPrintf("MrvImage %p", static_cast<const void*>(image.get())); }
