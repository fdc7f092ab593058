// Rendering matte layers into device masks, cached by key and by a digest of what shaped them, and taking the
// foreground mattes out of a mask.
#include <cmath>
#include <cstring>

#include "tevra/opencl/gpu_dumps.h"
#include "tevra/opencl/matte_utils.h"

namespace GPU {
namespace {

// The dumper is built on the first call and shared by later ones; C++ makes that initialisation
// safe between threads.
const Dlm::ImageDumper& renderDumper() {
  static const Dlm::ImageDumper dumper("TEVRA_DUMP_RENDER_BINARY_MATTE", false);
  return dumper;
}

const Dlm::ImageDumper& subtractionDumper() {
  static const Dlm::ImageDumper dumper("TEVRA_DUMP_MATTE_SUBTRACTION", false);
  return dumper;
}

constexpr int kDigestEverything = 31;
constexpr int kRenderOptions = 0x60;
constexpr int kVariantOption = 0x02;

/// The frame number of a context: its time truncated, -1 when it does not fit a 32-bit frame or is negative.
int frameNumberOf(const Prm::Context& context) {
  // The negated comparison also sends a NaN time to -1, since NaN >= 0 is false. The upper bound
  // is tested before the cast because converting a double that does not fit an int is undefined.
  const double t = std::trunc(context.time);
  if (!(t >= 0) || t >= 2147483647.0) return -1;
  return static_cast<int>(t);
}

// The four fields are first copied into one array of 32-bit integers, so 16 contiguous bytes are
// hashed, in the order column, row, width, height. Changing the order or the widths changes each
// digest.
void addWindow(Dlm::HashSHA1& digest, const Kyr_ImageWindow& window) {
  int32_t bytes[4] = {window.c0, window.r0, static_cast<int32_t>(window.width), static_cast<int32_t>(window.height)};
  digest.addData(bytes, sizeof bytes);
}

}  // namespace

// With subtraction asked for, the method calls itself once for the plain matte and works on a copy
// of it, so the plain and the subtracted mask each get their own cache entry.
IMaskPtr MatteUtils::renderBinaryMatte(const ZT::MatteProvider& provider, const Prm::Context& context,
                                       bool subtractForeground, bool rendererFlag, const Kyr_ImageWindow& window,
                                       IMatteRenderer& renderer, IMatteCachesPtr caches, ZT::TrackCache* trackCache,
                                       bool variantFlag) {
  // Bit 2, set in 6 but not in 2 or 0, keeps a subtracted mask apart from the plain one in the key
  // order.
  const int mode = subtractForeground ? 6 : variantFlag ? 2 : 0;
  const ZT::GarbageMatteKey key(provider, context, 0, mode);
  Dlm::HashSHA1 digest;
  MatteCache* cache = caches ? caches->cacheFor(provider) : nullptr;
  if (cache) {
    provider.addToDigest(digest, context, kDigestEverything, trackCache);
    if (subtractForeground)
      provider.forEachForeground([&](const ZT::MatteProvider& foreground) {
        // The foregrounds shape the subtracted mask, so a change in one of them must make the
        // stored mask stale. Returning false keeps the visit going.
        foreground.addToDigest(digest, context, kDigestEverything, trackCache);
        return false;
      });
    // The window is not part of the key. A request for the same key with another window therefore
    // fails the digest comparison, renders again and replaces the stored mask.
    addWindow(digest, window);
    if (cache->contains(key)) {
      const std::optional<Dlm::HashSHA1> stored = cache->digest(key);
      IMaskPtr cached;
      // A hit hands out the cached mask itself, not a copy, so a caller that writes into it
      // changes the cache entry.
      if (stored && *stored == digest && cache->fetch(key, cached)) return cached;
    }
  }

  IMaskPtr result;
  if (subtractForeground) {
    const IMaskPtr alone =
        renderBinaryMatte(provider, context, false, rendererFlag, window, renderer, caches, trackCache, false);
    if (isValid(alone)) {
      // The plain mask may be the one held by the cache, and subtraction works in place, so it has
      // to run on a clone.
      result = clone(*alone);
      subtractFGMattes(provider, *result, context, rendererFlag, window, renderer, caches, trackCache);
    }
  } else if (provider.rendersAsMask()) {
    const IMaskPtr drawn = renderer.renderMask(provider, context, rendererFlag, window, *this, caches, trackCache);
    if (isValid(drawn)) result = clone(*drawn);
  } else {
    const int options = kRenderOptions | (variantFlag ? kVariantOption : 0);
    const std::shared_ptr<ZT::RenderedMatte> rendered =
        renderer.render(provider, context, rendererFlag, options, window, *this, caches, trackCache, true);
    if (rendered) {
      if (rendered->texture()) {
        result = uploadTexture(rendered->texture(), window);
      } else if (const Dlm::KyrImagePtr image = rendered->hostImage()) {
        // The host image is asked for only when there is no texture, which keeps the generator
        // from running needlessly.
        result = upload(*image.get(), window);
      }
    }
  }

  if (isValid(result)) {
    // The count is set before the store, so a later cache hit already carries it. A null or
    // invalid result is not stored, and the next request renders again.
    result->setNonZeroCount(countNonZero(*result));
    if (cache) cache->store(key, result, digest);
    dumpMatte(renderDumper(), "BM_CL", provider, context, *result, *this);
  }
  return result;
}

void MatteUtilsBase::subtractFGMattes(const ZT::MatteProvider& provider, IMask& mask, const Prm::Context& context,
                                      bool rendererFlag, const Kyr_ImageWindow& window, IMatteRenderer& renderer,
                                      IMatteCachesPtr caches, ZT::TrackCache* trackCache) {
  // Dumps are limited to frame number 1, which covers times from 1.0 up to but not including 2.0.
  const bool dumpThisCall = subtractionDumper().enabled() && frameNumberOf(context) == 1;
  if (dumpThisCall) dumpMatte(subtractionDumper(), "STM_matte", provider, context, mask, *this);
  provider.forEachForeground([&](const ZT::MatteProvider& foreground) {
    // False means "go on to the next foreground": an inactive or unrendered matte is skipped
    // without ending the visit.
    if (!foreground.isActive(context)) return false;
    const IMaskPtr matte =
        renderBinaryMatte(foreground, context, false, rendererFlag, window, renderer, caches, trackCache, false);
    if (!isValid(matte)) return false;
    if (dumpThisCall) dumpMatte(subtractionDumper(), "STM_matte", foreground, context, *matte, *this);
    subtract(mask, *matte);
    if (dumpThisCall) dumpMatte(subtractionDumper(), "STM_matte_postSubtract", foreground, context, mask, *this);
    return false;
  });
  if (dumpThisCall) dumpMatte(subtractionDumper(), "STM_matte_final", provider, context, mask, *this);
}

}  // namespace GPU
