// The one translation unit that compiles the stb picture decoder and PNG writer. Only the
// formats the program reads are compiled in.
#include <cstdlib>

#include <zlib.h>

// The PNG writer's deflate step. stb's own compressor searches long match chains and took most of
// an import's PNG time (normal maps, mission pictures); zlib's run-length mode, after stb's per-row
// filter choice, writes the same pixels about four times as fast and in smaller files. The buffer
// is malloc'd because stb frees it with free(); null tells stb the write failed.
static unsigned char* bv_png_deflate(unsigned char* data, int length, int* out_length, int /*quality*/) {
  z_stream stream{};
  if (length < 0 || deflateInit2(&stream, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return nullptr;
  const uLong capacity = deflateBound(&stream, static_cast<uLong>(length));
  auto* out = static_cast<unsigned char*>(std::malloc(capacity));
  if (!out) {
    deflateEnd(&stream);
    return nullptr;
  }
  stream.next_in = data;
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(capacity);
  const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
  *out_length = static_cast<int>(stream.total_out);
  deflateEnd(&stream);
  if (!done) {
    std::free(out);
    return nullptr;
  }
  return out;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STBI_WRITE_NO_STDIO
#define STBIW_ZLIB_COMPRESS bv_png_deflate
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

// Every row with the Paeth filter instead of the best of all five tried per row: the files of an
// import (mission pictures, normal maps) come out within 1% of the size, and each row is
// filtered once instead of five times. Set once while the program starts, before any writer runs.
[[maybe_unused]] static const bool bv_png_paeth_rows = (stbi_write_force_png_filter = 4, true);
