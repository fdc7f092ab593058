// Sharing with OpenGL on a device that cannot: the processor's driver offers no sharing extension, so a context
// asked to share falls back to a plain one and says why, a texture cannot be wrapped, and matte textures come
// through host memory, also after a failed attempt to share them.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <string>
#include <vector>

#include "gpu_fixture.h"
#include "log_recorder.h"
#include "tevra/base/settings.h"
#include "tevra/base/share_context.h"
#include "tevra/common/zt_callbacks.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/gl_sharing.h"
#include "tevra/opencl/matte_utils.h"

// After the OpenCL core, which chooses the OpenCL version.
#include <CL/cl_gl.h>

namespace {

using tevra_test::Backend;
using tevra_test::ProcessorContext;
using tevra_test::RecordedLog;

constexpr const char* kInterop = "OpenCL-OpenGL interoperability";

struct CountingProvider : GPU::GLProvider {
  void makeCurrent() override { ++calls; }
  int calls = 0;
};

std::string ProcessorName() { return ProcessorContext()->deviceName(); }

TEST(TevraGlSharing, ASharingContextFallsBackToAPlainOneAndTellsWhy) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  EXPECT_TRUE(GPU::currentGLShareProperties().empty());  // no OpenGL context in this process
  GPU::finishGL();

  RecordedLog log;
  CountingProvider provider;
  const GPU::Context asked(1, 0, 0, {}, &provider);
  EXPECT_TRUE(log.recorder.has(Dlm::Debug,
                               "OpenCL-OpenGL interoperability is unavailable due to lack of "
                               "'cl_khr_gl_sharing' extension for device '" +
                                   ProcessorName() + "'"));
  EXPECT_EQ(log.recorder.count(kInterop), 1u);
  EXPECT_EQ(provider.calls, 0);  // asked for its context only when there is something to share with
  // The plain context holds every device of the platform, and the asked one is current.
  EXPECT_FALSE(asked.glSharing());
  EXPECT_EQ(asked.mode(), 1);
  EXPECT_EQ(asked.devices(), GPU::devicesIDs(GPU::platformsIDs()[0]));
  EXPECT_EQ(asked.deviceIndex(), 0);
  EXPECT_EQ(asked.deviceType(), GPU::kCpuDevice);
  EXPECT_NE(asked.context(), nullptr);
  EXPECT_EQ(clFinish(asked.queue()), CL_SUCCESS);

  // Indices that name no device try nothing and say nothing: automatic selection, or the plain path's refusal.
  log.recorder.lines.clear();
  const GPU::Context automatic(1, 7, -1);
  EXPECT_FALSE(automatic.glSharing());
  EXPECT_EQ(automatic.platformIndex(), 0);
  EXPECT_EQ(automatic.deviceIndex(), 0);
  EXPECT_THROW(GPU::Context(1, 0, 5), GPU::Exception);
  EXPECT_EQ(log.recorder.count(kInterop), 0u);

  // The explicit attempt answers the invalid-operation code and keeps nothing of its own.
  GPU::Context context(0, 0, 0);
  EXPECT_EQ(context.initCLGL(0, 9, GPU::platformsIDs()), CL_INVALID_OPERATION);
  EXPECT_EQ(context.initCLGL(0, 0, GPU::platformsIDs()), CL_INVALID_OPERATION);
  EXPECT_FALSE(context.glSharing());
  EXPECT_TRUE(context.devices().empty());
  EXPECT_EQ(context.deviceIndex(), -1);
}

/// An OpenGL context current on this thread without a window or a display server, made through the machine's EGL
/// library when it can make one.
class WindowlessGLContext {
 public:
  WindowlessGLContext() {
    library_ = dlopen("libEGL.so.1", RTLD_NOW | RTLD_GLOBAL);
    if (!library_) return;
    using GetProc = void* (*)(const char*);
    const auto getProc = reinterpret_cast<GetProc>(dlsym(library_, "eglGetProcAddress"));
    const auto platformDisplay = reinterpret_cast<void* (*)(unsigned, void*, const intptr_t*)>(
        getProc ? getProc("eglGetPlatformDisplayEXT") : nullptr);
    const auto initialize = entry<unsigned (*)(void*, int*, int*)>("eglInitialize");
    const auto bindApi = entry<unsigned (*)(unsigned)>("eglBindAPI");
    const auto chooseConfig = entry<unsigned (*)(void*, const int*, void**, int, int*)>("eglChooseConfig");
    const auto createContext = entry<void* (*)(void*, void*, void*, const int*)>("eglCreateContext");
    const auto makeCurrent = entry<unsigned (*)(void*, void*, void*, void*)>("eglMakeCurrent");
    if (!platformDisplay || !initialize || !bindApi || !chooseConfig || !createContext || !makeCurrent) return;
    constexpr unsigned kSurfacelessPlatform = 0x31DD, kOpenGLApi = 0x30A2;
    display_ = platformDisplay(kSurfacelessPlatform, nullptr, nullptr);
    int major = 0, minor = 0, configs = 0;
    void* config = nullptr;
    const int attributes[] = {0x3033 /* surface type */, 0x0001 /* off-screen */, 0x3040 /* renderable type */,
                              0x0008 /* OpenGL */, 0x3038 /* end */};
    if (!display_ || !initialize(display_, &major, &minor) || !bindApi(kOpenGLApi) ||
        !chooseConfig(display_, attributes, &config, 1, &configs) || configs < 1)
      return;
    context_ = createContext(display_, config, nullptr, nullptr);
    if (context_ && !makeCurrent(display_, nullptr, nullptr, context_)) context_ = nullptr;
  }
  ~WindowlessGLContext() {
    if (const auto makeCurrent = entry<unsigned (*)(void*, void*, void*, void*)>("eglMakeCurrent"); context_)
      makeCurrent(display_, nullptr, nullptr, nullptr);
    if (const auto destroy = entry<unsigned (*)(void*, void*)>("eglDestroyContext"); context_)
      destroy(display_, context_);
    if (const auto terminate = entry<unsigned (*)(void*)>("eglTerminate"); display_) terminate(display_);
  }
  WindowlessGLContext(const WindowlessGLContext&) = delete;
  WindowlessGLContext& operator=(const WindowlessGLContext&) = delete;
  void* context() const { return context_; }
  void* display() const { return display_; }

 private:
  template <typename Function>
  Function entry(const char* name) const {
    return library_ ? reinterpret_cast<Function>(dlsym(library_, name)) : nullptr;
  }
  void* library_ = nullptr;
  void* display_ = nullptr;
  void* context_ = nullptr;
};

TEST(TevraGlSharing, TheCurrentOpenGLContextIsTheOneShared) {
  const WindowlessGLContext gl;
  if (!gl.context()) GTEST_SKIP() << "this machine's EGL makes no context without a window";
  const std::vector<cl_context_properties> expected{
      CL_GL_CONTEXT_KHR, reinterpret_cast<cl_context_properties>(gl.context()), CL_EGL_DISPLAY_KHR,
      reinterpret_cast<cl_context_properties>(gl.display())};
  EXPECT_EQ(GPU::currentGLShareProperties(), expected);
  GPU::finishGL();
  // With a context to share with, the processor still lacks the extension.
  Settings::setAllowUnsupportedGpuDevices(true, true);
  RecordedLog log;
  const GPU::Context asked(1, 0, 0);
  EXPECT_FALSE(asked.glSharing());
  EXPECT_TRUE(log.recorder.has(Dlm::Debug, "OpenCL-OpenGL interoperability is unavailable due to lack of"));
}

TEST(TevraGlSharing, TheDisplaysVendorIsAskedThroughTheHostsShareContextOncePerPlatform) {
  const cl_platform_id platform = GPU::platformsIDs()[0];
  EXPECT_EQ(GPU::displayVendorId(platform), 0u);  // no host runner: no display
  int asked = 0;
  bool give = false;
  ShareContext::setRunner([&](const std::function<void()>& query) {
    ++asked;
    if (give) query();
    return give;
  });
  EXPECT_EQ(GPU::displayVendorId(platform), 0u);  // the host has no share context for this thread
  give = true;
  EXPECT_EQ(GPU::displayVendorId(platform), 0u);  // nothing current
  EXPECT_EQ(asked, 2);
  const GPU::PlatformInfo info(platform, true);
  EXPECT_EQ(asked, 3);
  // The processor drives no display, so its name keeps no display mark.
  ASSERT_FALSE(info.devices.empty());
  EXPECT_EQ(info.devices[0].name.find(" (display)"), std::string::npos) << info.devices[0].name;
  const WindowlessGLContext gl;
  if (gl.context()) {
    // This machine's driver names no device for an OpenGL context; the failure leaves 0 and the context current.
    EXPECT_EQ(GPU::displayVendorId(platform), 0u);
    EXPECT_EQ(GPU::currentGLShareProperties().at(1), reinterpret_cast<cl_context_properties>(gl.context()));
  }
  ShareContext::setRunner({});
}

struct Releaser : GPU::MemoryReleaser {
  bool freeMemory(uint64_t) override { return ++calls, true; }
  int calls = 0;
};

TEST(TevraGlSharing, ATextureCannotBeWrappedByAPlainContext) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  auto releaser = std::make_shared<Releaser>();
  const auto context = std::make_shared<GPU::Context>(0, 0, 0, releaser);
  try {
    GPU::CLBuffer_GL texture(GPU::CLBuffer::BUF_READ_ONLY, 7, context);
    FAIL() << "a plain context wrapped a texture";
  } catch (const GPU::CLException& e) {
    EXPECT_EQ(e.code(), CL_INVALID_CONTEXT);
    EXPECT_STREQ(e.what(), "Cannot create buffer");
    EXPECT_EQ(e.function(), "void GPU::CLBuffer_GL::create()");
  }
  EXPECT_EQ(releaser->calls, 0);  // not a shortage of memory
}

/// A texture of the host's drawing layer, read through host memory.
struct Texture : ZT::Texture {
  Texture(int w, int h, uint32_t f) : width(w), height(h), format(f) {}
  uint32_t textureName() const override { return 3; }
  bool read(Kyr_Image& image, int mode) const override {
    if (!readable || mode != 1) return false;
    for (uint32_t y = 0; y < image.height; ++y)
      for (uint32_t x = 0; x < image.width; ++x) image.pix_data[y * image.stride + x] = uint8_t(x * 16 + y);
    return true;
  }
  std::array<int32_t, 2> size() const override { return {width, height}; }
  uint32_t internalFormat() const override { return format; }
  int width, height;
  uint32_t format;
  bool readable = true;
};

std::vector<uint8_t> BytesOf(const GPU::IMask& mask) {
  std::vector<uint8_t> bytes(mask.byteSize());
  clEnqueueReadBuffer(ProcessorContext()->queue(), mask.handle(), CL_TRUE, 0, bytes.size(), bytes.data(), 0, nullptr,
                      nullptr);
  return bytes;
}

std::vector<uint8_t> Expected(int width, int height) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bytes.push_back(uint8_t(x * 16 + y));
  return bytes;
}

TEST(TevraGlSharing, MatteTexturesComeThroughTheHostAndAFailedShareTurnsSharingOff) {
  auto& mattes = dynamic_cast<GPU::MatteUtils&>(*Backend().matteUtils());
  Settings::remove("/GLCLInteropEnabled");
  // The processor never reads textures by sharing.
  EXPECT_FALSE(mattes.sharesTextures());
  const auto texture = std::make_shared<Texture>(6, 4, GPU::kGLIntensity8);
  const GPU::IMaskPtr plain = mattes.uploadTexture(texture);
  EXPECT_EQ(BytesOf(*plain), Expected(6, 4));

  // A shared copy that fails is made through the host, sharing is turned off for good, and the warning told.
  RecordedLog log;
  const GPU::IMaskPtr mask = mattes.createMask(Kyr_ImageWindow{0, 0, 6, 4});
  mattes.importTexture(*mask, *texture, true);
  EXPECT_EQ(BytesOf(*mask), Expected(6, 4));
  EXPECT_EQ(Settings::value("/GLCLInteropEnabled", false), "false");
  EXPECT_TRUE(
      log.recorder.has(Dlm::Warn, "Matte copy failed. Disabling OpenCL-OpenGL interoperability for Matte generation"));

  // When the host copy fails too, the failure is the caller's and the setting is left alone.
  Settings::remove("/GLCLInteropEnabled");
  log.recorder.lines.clear();
  texture->readable = false;
  EXPECT_THROW(mattes.importTexture(*mask, *texture, true), GPU::CLException);
  EXPECT_FALSE(Settings::contains("/GLCLInteropEnabled"));
  EXPECT_EQ(log.recorder.count("Matte copy failed"), 0u);
}

TEST(TevraGlSharing, OnlyIntensityAndRgbaTexturesAreShared) {
  auto& mattes = dynamic_cast<GPU::MatteUtils&>(*Backend().matteUtils());
  const GPU::IMaskPtr mask = mattes.createMask(Kyr_ImageWindow{0, 0, 6, 4});
  GPU::GPUContextPtr context = ProcessorContext();
  const GPU::CLProgramPtr program;  // never reached: the format is refused first
  try {
    GPU::GLTex2CLBuf(program, context, *mask, Texture(6, 4, 0x8051));  // RGB8
    FAIL() << "an RGB texture was shared";
  } catch (const GPU::CLException& e) {
    EXPECT_EQ(e.code(), CL_INVALID_VALUE);
    EXPECT_STREQ(e.what(), "Unsupported texture format");
  }
  // A supported format reaches the wrapping, which a plain context refuses.
  for (uint32_t format : {GPU::kGLIntensity8, GPU::kGLRgba8}) {
    try {
      GPU::GLTex2CLBuf(program, context, *mask, Texture(6, 4, format));
      FAIL() << "a plain context shared a texture";
    } catch (const GPU::CLException& e) {
      EXPECT_STREQ(e.what(), "Cannot create buffer") << format;
    }
  }
}

TEST(TevraGlSharing, TheHostsDrawingHooksDrawNothingUntilAHostSetsThem) {
  const ZT::Callbacks& hooks = ZT::Callbacks::instance();
  const std::vector<ZT::Polygon2> square{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  EXPECT_EQ(hooks.vGLGeneralPolygon(square), (std::array<uint32_t, 4>{}));
  hooks.vGLSetAlpha(0.5f);
  EXPECT_EQ(hooks.getNumberOfProcessors(), 1);
}

}  // namespace
