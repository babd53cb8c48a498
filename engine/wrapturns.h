// Whole turns taken off a phase, sixteen lanes at a time with AVX-512: each
// lane of `lanes` loses (or gains) 2 pi one turn at a time until it lies in
// [-pi, pi], exactly the subtractions and additions of the scalar loops
//   while (v > pi) v -= twoPi;  while (v < -pi) v += twoPi;
// The caller bounds the lanes it passes, so the loops end.
#pragma once

#include <immintrin.h>

namespace wrapturns {

__attribute__((target("avx512f"))) inline __m512 wrap(__m512 v, __mmask16 lanes, float pi, float twoPi) {
    const __m512 vpi = _mm512_set1_ps(pi), vnegpi = _mm512_set1_ps(-pi), turn = _mm512_set1_ps(twoPi);
    // The first turn is taken without a branch (most lanes need at most one).
    __mmask16 m = _mm512_mask_cmp_ps_mask(lanes, v, vpi, _CMP_GT_OQ);
    v = _mm512_mask_sub_ps(v, m, v, turn);
    for (m = _mm512_mask_cmp_ps_mask(m, v, vpi, _CMP_GT_OQ); m; m = _mm512_mask_cmp_ps_mask(m, v, vpi, _CMP_GT_OQ))
        v = _mm512_mask_sub_ps(v, m, v, turn);
    m = _mm512_mask_cmp_ps_mask(lanes, v, vnegpi, _CMP_LT_OQ);
    v = _mm512_mask_add_ps(v, m, v, turn);
    for (m = _mm512_mask_cmp_ps_mask(m, v, vnegpi, _CMP_LT_OQ); m; m = _mm512_mask_cmp_ps_mask(m, v, vnegpi, _CMP_LT_OQ))
        v = _mm512_mask_add_ps(v, m, v, turn);
    return v;
}

}  // namespace wrapturns
