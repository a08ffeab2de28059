// One GL context on an EGL display, shared by the device and every object made on it.
#pragma once

#include <string>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace bv_render::gpu {

class Context {
 public:
  Context(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Makes the context current on this thread; false when EGL refuses.
  bool make_current() const;

 private:
  EGLDisplay display_;
  EGLContext context_;
};

// "GL error 0x0502" for the oldest pending error, or empty; clears every pending error.
std::string take_gl_error();

}  // namespace bv_render::gpu
