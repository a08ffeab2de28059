// What the EGL and SDL back ends share: the context interface and the GL queries and state that
// every new device gets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "bv_render/gpu.hpp"

namespace bv_render::gpu {

// One GL context, shared by the device and every object made on it.
class Context {
 public:
  virtual ~Context();
  // Makes the context current on this thread (a cheap check when it is); false when refused.
  // Every switch between this layer's contexts goes through here, so the check does not rely
  // on EGL's or SDL's own idea of what is current when both are in use on one thread.
  bool make_current() const;
  // Leaves the context current on no thread when it is current on this one.
  void release() const;
  // Draw calls made on this context so far.
  std::uint64_t draw_calls = 0;

  // The framebuffer drawing into these attachments (a colour texture's layer, and a depth
  // texture or 0), or 0 when none is kept. Passes into the same attachments bind the same
  // framebuffer: a software rasteriser then goes on with its batch of work instead of starting
  // a new one at each pass.
  std::uint32_t framebuffer(std::uint32_t colour, std::uint32_t layer, std::uint32_t depth);
  // Keeps a framebuffer made for these attachments; past kKeptFramebuffers the least recently
  // used one is deleted.
  void keep_framebuffer(std::uint32_t colour, std::uint32_t layer, std::uint32_t depth, std::uint32_t name);
  // Deletes the kept framebuffers that draw into this texture, which is about to be deleted:
  // its name may come back for a new texture, which must not find them.
  void forget_attachment(std::uint32_t texture);
  static constexpr std::size_t kKeptFramebuffers = 64;

 protected:
  // Makes the context current, whatever the windowing library believes is current now.
  virtual bool activate() const = 0;
  // Makes no context current on this thread.
  virtual void deactivate() const = 0;
  // Called by the destructor of the concrete context before it destroys its context.
  void forget() const;

 private:
  struct Framebuffer {
    std::uint32_t colour = 0, layer = 0, depth = 0, name = 0;
  };
  std::vector<Framebuffer> framebuffers_;  // least recently used first
};

// "GL error 0x0502" for the oldest pending error, or empty; clears every pending error.
std::string take_gl_error();

// What the current context allows and offers, and a guess at its kind from the renderer name.
Limits read_limits();
Features read_features();
DeviceType guess_type(std::string_view renderer, bool software_device);
// The renderer name of the current context.
std::string renderer_name();

// Checks the version of the current context and sets the state every device starts with:
// debug output when asked, upper-left clip origin with depth 0..1, sRGB writes, byte packing.
[[nodiscard]] tl::expected<void, std::string> prepare_device(bool debug);

}  // namespace bv_render::gpu
