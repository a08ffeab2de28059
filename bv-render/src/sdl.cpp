// Window surfaces and their adapters: GL contexts made by SDL on the window.
#include <algorithm>
#include <utility>

#include <SDL.h>
#include <epoxy/gl.h>
#include <fmt/format.h>

#include "bv_base/result.hpp"
#include "bv_render/surface.hpp"
#include "context.hpp"

namespace bv_render::gpu {

namespace {

// Owns the GL context but only borrows the window, which must outlive it.
class SdlContext final : public Context {
 public:
  SdlContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
  ~SdlContext() override {
    // Runs while the GL context still exists; the delete has to come last.
    forget();
    SDL_GL_DeleteContext(context_);
  }
  // A copy would delete the same GL context a second time.
  SdlContext(const SdlContext&) = delete;
  SdlContext& operator=(const SdlContext&) = delete;

  bool activate() const override {
    // SDL skips the switch when it believes this context is current; another library may have
    // changed the thread's context since, so release first to make the switch real.
    SDL_GL_MakeCurrent(window_, nullptr);
    // SDL returns 0 on success.
    return SDL_GL_MakeCurrent(window_, context_) == 0;
  }
  void deactivate() const override { SDL_GL_MakeCurrent(window_, nullptr); }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
};

// The attributes are SDL state read when a context is created, so they must be set before
// SDL_GL_CreateContext, and all four are set on each call so that earlier values don't leak in. On
// success the new context is left current, which the callers rely on for their GL calls.
[[nodiscard]] tl::expected<std::shared_ptr<SdlContext>, std::string> create_context(SDL_Window* window, bool debug) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
  SDL_GLContext raw = SDL_GL_CreateContext(window);
  if (!raw) return tl::unexpected(fmt::format("no OpenGL 4.5 core context: {}", SDL_GetError()));
  // Ownership passes to the shared pointer before the first use, so the failure path below deletes
  // the context. The error text is built before that happens.
  auto ctx = std::make_shared<SdlContext>(window, raw);
  if (!ctx->make_current()) {
    return tl::unexpected(fmt::format("the context cannot be made current: {}", SDL_GetError()));
  }
  return ctx;
}

// Keeps a pointer to the surface, so the surface must outlive the adapter. The info, limits and
// features are copies taken from a probe context that no longer exists.
class SdlAdapter final : public Adapter {
 public:
  SdlAdapter(const WindowSurface& surface, AdapterInfo info, Limits limits, Features features,
             bool debug)
      : surface_(&surface), info_(std::move(info)), limits_(limits), features_(features),
        debug_(debug) {}

  const AdapterInfo& info() const override { return info_; }
  Limits limits() const override { return limits_; }
  Features features() const override { return features_; }
  bool can_present(const Surface& surface) const override { return &surface == surface_; }

  tl::expected<std::unique_ptr<Device>, std::string> request_device(Features features,
                                                                    const Limits& limits) override {
    // Each requested bit must be present: with 0b011 supported, a request for 0b101 leaves 0b001
    // and is refused.
    if ((features_ & features) != features) {
      return tl::unexpected(std::string("a requested feature is not supported"));
    }
    if (!limits_.meets(limits)) return tl::unexpected(std::string("limits not supported"));
    // Each device gets a context of its own. It is current from here on, as prepare_device
    // expects.
    std::shared_ptr<SdlContext> ctx = BV_TRY(create_context(surface_->window(), debug_));
    BV_TRY(prepare_device(debug_));
    return std::make_unique<Device>(std::move(ctx), info_, features, limits);
  }

 private:
  const WindowSurface* surface_;
  AdapterInfo info_;
  Limits limits_;
  Features features_;
  bool debug_;
};

}  // namespace

// Learns what the window's GL can do from a short-lived context without the debug flag, which is
// deleted on return. The debug choice is only stored for later devices. Returns null when no
// usable context can be made.
std::unique_ptr<Adapter> window_adapter(const WindowSurface& surface, bool debug) {
  auto probe = create_context(surface.window(), false);
  // The order matters: epoxy can report a version only with a context current. It encodes 4.5 as
  // 45.
  if (!probe || epoxy_gl_version() < 45) return nullptr;
  AdapterInfo info{renderer_name(), "sdl", DeviceType::other};
  info.type = guess_type(info.name, false);
  return std::make_unique<SdlAdapter>(surface, std::move(info), read_limits(), read_features(),
                                      debug);
}

tl::expected<std::unique_ptr<WindowSurface>, std::string> WindowSurface::create(SDL_Window* window) {
  if (!window) return tl::unexpected(std::string("no window"));
  // SDL can make a GL context only on a window created with this flag.
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) {
    return tl::unexpected(std::string("the window was not made for OpenGL"));
  }
  return std::unique_ptr<WindowSurface>(new WindowSurface(window));
}

WindowSurface::~WindowSurface() { release_framebuffer(); }

// GL framebuffer objects aren't shared between contexts, so the name can be deleted only with the
// context that made it current. If that fails the name is just forgotten. Calling this twice is
// harmless, because the first call clears both fields.
void WindowSurface::release_framebuffer() {
  if (framebuffer_ != 0 && framebuffer_ctx_ && framebuffer_ctx_->make_current()) {
    glDeleteFramebuffers(1, &framebuffer_);
  }
  framebuffer_ = 0;
  framebuffer_ctx_.reset();
}

tl::expected<void, std::string> WindowSurface::configure(Device& device, std::uint32_t width,
                                                         std::uint32_t height) {
  if (device.recording()) return tl::unexpected(std::string("a recording device has no window"));
  release_framebuffer();
  // The old texture goes first, and texture_ is filled again only at the end, so after a failed
  // configure present reports an unconfigured surface.
  texture_.reset();
  // A zero side, as with a minimised window, becomes 1.
  Texture t = BV_TRY(render_target(device, "surface", std::max(width, 1u), std::max(height, 1u),
                                   format()));
  device.make_current();
  glCreateFramebuffers(1, &framebuffer_);
  framebuffer_ctx_ = device.context();
  glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, t.gl_name(), 0);
  // Checked for reading only, since present uses this framebuffer just as the source of a blit.
  if (glCheckNamedFramebufferStatus(framebuffer_, GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    release_framebuffer();
    return tl::unexpected(std::string("the surface texture cannot be read"));
  }
  texture_.emplace(std::move(t));
  return {};
}

// Expects the device last given to configure, because framebuffer_ exists only in that device's
// context.
tl::expected<void, std::string> WindowSurface::present(Device& device, std::uint32_t window_width,
                                                       std::uint32_t window_height) {
  if (!texture_) return tl::unexpected(std::string("the surface is not configured"));
  device.make_current();
  const auto w = static_cast<GLint>(std::min<std::uint32_t>(window_width, 1u << 16));
  const auto h = static_cast<GLint>(std::min<std::uint32_t>(window_height, 1u << 16));
  // The window's framebuffer has row 0 at the bottom: flip while copying. The texture already
  // holds display-encoded bytes, so they are copied without sRGB conversion.
  glDisable(GL_FRAMEBUFFER_SRGB);
  // The destination runs from h down to 0, which does the flip. Linear filtering scales the image
  // when the window and texture sizes differ.
  glBlitNamedFramebuffer(framebuffer_, 0, 0, 0, static_cast<GLint>(texture_->width()),
                         static_cast<GLint>(texture_->height()), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                         GL_LINEAR);
  glEnable(GL_FRAMEBUFFER_SRGB);
  // Checked before the swap, so a failed copy isn't shown.
  if (auto e = take_gl_error(); !e.empty()) return tl::unexpected("present: " + e);
  SDL_GL_SwapWindow(window_);
  return {};
}

}  // namespace bv_render::gpu
