// Terrain heights four points at a time, for the suspension's twelve lookups a tank and step:
// each lane is bit for bit what HeightField::height gives for its point.
#pragma once

#include "bv_game/terrain.hpp"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bv_game::terrain {

// The heights at the points (x[i], y[i]). Where all four lie inside the grid, the inside case
// of height() is worked out for the four at once, in its very operations and order; otherwise
// each point is asked of height() alone.
inline void heights4(const HeightField& field, const float (&x)[4], const float (&y)[4], float (&out)[4]) noexcept {
#if defined(__SSE2__)
  const __m128 gx = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(x), _mm_set1_ps(field.origin_x())), _mm_set1_ps(field.square_size()));
  const __m128 gy = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(y), _mm_set1_ps(field.origin_y())), _mm_set1_ps(field.square_size()));
  const int64_t size = field.size();
  const __m128 zero = _mm_setzero_ps();
  const __m128 side = _mm_set1_ps(static_cast<float>(std::min<int64_t>(size, int64_t{1} << 23)));
  const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(gx, zero), _mm_cmplt_ps(gx, side)),
                                   _mm_and_ps(_mm_cmpgt_ps(gy, zero), _mm_cmplt_ps(gy, side)));
  if (_mm_movemask_ps(inside) == 0xF) {
    const float* const heights = field.heights().data();
    const __m128i columns = _mm_cvttps_epi32(gx);
    const __m128i rows = _mm_cvttps_epi32(gy);
    // One lane's four samples around its square; the last column and row wrap to the first.
    struct Samples {
      float h00, h10, h01, h11;
    };
    const auto samples = [heights, size](int64_t c, int64_t r) {
      const int64_t c1 = c + 1 == size ? 0 : c + 1;
      const int64_t r1 = r + 1 == size ? 0 : r + 1;
      const float* const row0 = heights + r * size;
      const float* const row1 = heights + r1 * size;
      return Samples{row0[c], row0[c1], row1[c], row1[c1]};
    };
    alignas(16) int32_t c[4];
    alignas(16) int32_t r[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), columns);
    _mm_store_si128(reinterpret_cast<__m128i*>(r), rows);
    const Samples s0 = samples(c[0], r[0]);
    const Samples s1 = samples(c[1], r[1]);
    const Samples s2 = samples(c[2], r[2]);
    const Samples s3 = samples(c[3], r[3]);
    const __m128 h00 = _mm_setr_ps(s0.h00, s1.h00, s2.h00, s3.h00);
    const __m128 h10 = _mm_setr_ps(s0.h10, s1.h10, s2.h10, s3.h10);
    const __m128 h01 = _mm_setr_ps(s0.h01, s1.h01, s2.h01, s3.h01);
    const __m128 h11 = _mm_setr_ps(s0.h11, s1.h11, s2.h11, s3.h11);
    const __m128 fx = _mm_sub_ps(gx, _mm_cvtepi32_ps(columns));
    const __m128 fy = _mm_sub_ps(gy, _mm_cvtepi32_ps(rows));
    const auto add = [](__m128 a, __m128 b) { return _mm_add_ps(a, b); };
    const auto sub = [](__m128 a, __m128 b) { return _mm_sub_ps(a, b); };
    const auto mul = [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); };
    const auto pick = [](__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); };
    // The planes of the square's two triangles, split one way in squares of even parity and the
    // other way in odd ones.
    const __m128 upper = add(add(h00, mul(fy, sub(h01, h00))), mul(fx, sub(h11, h01)));
    const __m128 lower = add(add(h00, mul(fx, sub(h10, h00))), mul(fy, sub(h11, h10)));
    const __m128 rest = sub(_mm_set1_ps(1.0f), fx);
    const __m128 odd_upper = add(add(h10, mul(rest, sub(h01, h11))), mul(fy, sub(h11, h10)));
    const __m128 odd_lower = add(add(h10, mul(rest, sub(h00, h10))), mul(fy, sub(h01, h00)));
    const __m128 even = _mm_castsi128_ps(
        _mm_cmpeq_epi32(_mm_and_si128(_mm_xor_si128(columns, rows), _mm_set1_epi32(1)), _mm_setzero_si128()));
    _mm_storeu_ps(out, pick(even, pick(_mm_cmpge_ps(fy, fx), upper, lower),
                            pick(_mm_cmpge_ps(fy, rest), odd_upper, odd_lower)));
    return;
  }
#endif
  for (int i = 0; i < 4; ++i) out[i] = field.height(x[i], y[i]);
}

}  // namespace bv_game::terrain
