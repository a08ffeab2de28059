// The EGL instance: headless adapters on Mesa's surfaceless platform and on the EGL devices.
#include <algorithm>
#include <utility>

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <fmt/format.h>

#include "bv_base/result.hpp"
#include "bv_render/gpu.hpp"
#include "bv_render/surface.hpp"
#include "context.hpp"

namespace bv_render::gpu {

namespace {

// Owns one EGL context but not the display, which outlives it. Every bind passes no draw or read
// surface, so rendering has to go to framebuffer objects. Copying is deleted because two owners
// would destroy the same handle twice.
class EglContext final : public Context {
 public:
  EglContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  // forget() comes first so that the thread's record in gl.cpp no longer points at this object; a
  // later Context built at the same address would otherwise be taken for current and never bound.
  // The context is then unbound if this thread still holds it, because EGL puts off destroying a
  // context that is current.
  ~EglContext() override {
    forget();
    if (eglGetCurrentContext() == context_) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display_, context_);
  }
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  bool activate() const override {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }
  void deactivate() const override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

 private:
  EGLDisplay display_;
  EGLContext context_;
};

// Compares whole space-separated words, because one extension name can be the start of another:
// searching "EGL_EXT_platform_device" for "EGL_EXT_platform" must fail, which a plain substring
// search would not do. A null list, which EGL returns when a query fails, counts as having no
// extensions.
bool has_extension(const char* list, std::string_view name) {
  if (!list) return false;
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    if (rest.substr(0, space) == name) return true;
    if (space == std::string_view::npos) break;
    rest = rest.substr(space + 1);
  }
  return false;
}

// GL 4.5 core, made with no config and used without a surface.
[[nodiscard]] tl::expected<EGLContext, std::string> create_context(EGLDisplay display, bool debug) {
  const char* ext = eglQueryString(display, EGL_EXTENSIONS);
  if (!has_extension(ext, "EGL_KHR_no_config_context") ||
      !has_extension(ext, "EGL_KHR_surfaceless_context")) {
    return tl::unexpected(std::string("EGL cannot make a context without a window"));
  }
  // The bound API is per-thread state that decides what kind of context eglCreateContext makes.
  // EGL starts with OpenGL ES, so this has to come before the creation below.
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
    return tl::unexpected(std::string("EGL offers no desktop OpenGL"));
  }
  const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 4,
                          EGL_CONTEXT_MINOR_VERSION, 5,
                          EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                          EGL_CONTEXT_OPENGL_DEBUG, debug ? EGL_TRUE : EGL_FALSE,
                          EGL_NONE};
  EGLContext ctx = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
  if (ctx == EGL_NO_CONTEXT) {
    return tl::unexpected(fmt::format("no OpenGL 4.5 core context (EGL error 0x{:04x})",
                                      eglGetError()));
  }
  return ctx;
}

// An initialised EGL display with what a probe context read from it. Displays stay initialised
// for the life of the process: EGL hands out one handle per platform and device, and
// terminating it would break every other context on the same handle.
class EglAdapter final : public Adapter {
 public:
  EglAdapter(EGLDisplay display, AdapterInfo info, Limits limits, Features features, bool debug)
      : display_(display), info_(std::move(info)), limits_(limits), features_(features),
        debug_(debug) {}

  const AdapterInfo& info() const override { return info_; }
  Limits limits() const override { return limits_; }
  Features features() const override { return features_; }
  bool can_present(const Surface&) const override { return false; }  // headless only

  // Features and limits are checked before any context exists. From then on the shared pointer
  // owns the context, so the two later failures destroy it on return. prepare_device sets GL state
  // and therefore needs the context current first.
  tl::expected<std::unique_ptr<Device>, std::string> request_device(Features features,
                                                                    const Limits& limits) override {
    if ((features_ & features) != features) {
      return tl::unexpected(std::string("a requested feature is not supported"));
    }
    if (!limits_.meets(limits)) return tl::unexpected(std::string("limits not supported"));
    EGLContext raw = BV_TRY(create_context(display_, debug_));
    auto ctx = std::make_shared<EglContext>(display_, raw);
    if (!ctx->make_current()) return tl::unexpected(std::string("the context cannot be made current"));
    BV_TRY(prepare_device(debug_));
    return std::make_unique<Device>(std::move(ctx), info_, features, limits);
  }

 private:
  EGLDisplay display_;
  AdapterInfo info_;
  Limits limits_;
  Features features_;
  bool debug_;
};

// Opens `display` and reads its adapter description from a short-lived probe context.
std::unique_ptr<Adapter> probe(EGLDisplay display, std::string backend, bool software_device,
                               bool debug) {
  if (display == EGL_NO_DISPLAY) return nullptr;
  EGLint major = 0, minor = 0;
  // Initialising a display that is already initialised succeeds and changes nothing, so probing
  // the same display repeatedly works.
  if (eglInitialize(display, &major, &minor) != EGL_TRUE) return nullptr;
  auto raw = create_context(display, false);
  if (!raw) return nullptr;
  // Wrapped at once, so each return below destroys the probe context. The adapter keeps the
  // display and the values read; request_device makes a context of its own.
  EglContext ctx(display, *raw);
  // The GL queries below read whichever context is current, so they must not run unless this one
  // was bound.
  if (!ctx.make_current() || epoxy_gl_version() < 45) return nullptr;
  AdapterInfo info{renderer_name(), std::move(backend), DeviceType::other};
  info.type = guess_type(info.name, software_device);
  const Limits limits = read_limits();
  const Features features = read_features();
  return std::make_unique<EglAdapter>(display, std::move(info), limits, features, debug);
}

bool client_extension(std::string_view name) {
  return has_extension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), name);
}

// Asks for the count first and then fills an array of that size. The second call writes the count
// again, so the array is cut to what was really delivered. A missing extension, a failed call or
// no devices gives an empty list.
std::vector<EGLDeviceEXT> egl_devices() {
  if (!client_extension("EGL_EXT_device_enumeration")) return {};
  EGLint count = 0;
  if (eglQueryDevicesEXT(0, nullptr, &count) != EGL_TRUE || count <= 0) return {};
  std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
  if (eglQueryDevicesEXT(count, devices.data(), &count) != EGL_TRUE) return {};
  devices.resize(static_cast<std::size_t>(std::max(count, 0)));
  return devices;
}

bool is_software_device(EGLDeviceEXT device) {
  return has_extension(eglQueryDeviceStringEXT(device, EGL_EXTENSIONS), "EGL_MESA_device_software");
}

}  // namespace

Instance instance() { return Instance(InstanceSettings::from_environment()); }

// Has three separate routes: a surface goes to its window's adapter, a forced fallback to a
// software EGL device, and the rest to the surfaceless platform. A null result means the route is
// switched off, unsupported or failed to open; no route falls through to another.
std::unique_ptr<Adapter> Instance::request_adapter(bool force_fallback, const Surface* surface) {
  if (surface) {
    // A window draws through SDL's context on it; EGL has no software path into a window.
    const auto* window = dynamic_cast<const WindowSurface*>(surface);
    return window && !force_fallback ? window_adapter(*window, settings_.debug) : nullptr;
  }
  if (force_fallback) {
    if (!settings_.devices || !client_extension("EGL_EXT_platform_device")) return nullptr;
    for (EGLDeviceEXT d : egl_devices()) {
      if (!is_software_device(d)) continue;
      // The first software device decides the outcome: if its probe fails, null is returned and
      // later devices are not tried.
      return probe(eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, d, nullptr), "egl-device",
                   true, settings_.debug);
    }
    return nullptr;
  }
  if (!settings_.surfaceless || !client_extension("EGL_MESA_platform_surfaceless")) return nullptr;
  return probe(eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr),
               "egl-surfaceless", false, settings_.debug);
}

// Keeps EGL's device order and leaves out devices whose probe fails, so an adapter's index here
// need not match its EGL device index.
std::vector<std::unique_ptr<Adapter>> Instance::enumerate_adapters() {
  std::vector<std::unique_ptr<Adapter>> out;
  if (!settings_.devices || !client_extension("EGL_EXT_platform_device")) return out;
  for (EGLDeviceEXT d : egl_devices()) {
    auto a = probe(eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, d, nullptr), "egl-device",
                   is_software_device(d), settings_.debug);
    if (a) out.push_back(std::move(a));
  }
  return out;
}

}  // namespace bv_render::gpu
