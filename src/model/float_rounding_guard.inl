// When the vector step may store a float computed from SLEEF's sine and cosine instead of the C
// library's: the bit patterns of doubles whose rounding to float is certain to come out the same,
// and the check of them in lanes for the instruction set this file is built with. Included inside
// an anonymous namespace by each vector_kernels_<set>.cpp, after its Lanes.

// Why it is safe. A double d is stored as a float by rounding to nearest; another double rounds
// to a different float only if a rounding boundary (a midpoint between two adjacent floats) lies
// between the two. Of d's 52 fraction bits the float keeps the top 23; the low 29 ("dropped")
// count d's distance above the float below it in units of d's ulp, and a midpoint has exactly the
// pattern 1 followed by 28 zeros. If d's dropped bits differ from that pattern by more than M,
// every double within M ulps of d rounds to the same float as d. (Across a power of two the dropped
// bits are near all-zeros or all-ones, far from the midpoint, and both sides round to that power.)
//
// The vector step takes sine and cosine from SLEEF's sincos_u35, within 3.5 ulps of the true
// values for phases up to 1e14 in size; the plain step from the C library, within 1 ulp. So the
// two differ by at most 4.5 ulps, a relative 2^-49.8. The step rounds to float exactly three
// values formed from them: height = sin * r * sin_incl, orbit_x = cos * r and
// orbit_y = sin * r * cos_incl; everything after is computed from those stored floats. Each
// product rounds at most twice in double (relative 2^-53 each), so the two paths' products differ
// by less than a relative 2^-49.4, below 12 ulps of the product. Checking the three products (not
// the sine and cosine themselves: a product rounds at its own boundaries) with M = 1024 ulps
// covers the libraries disagreeing by up to 500 ulps. About 4 products in a million fail the
// check; the step then recomputes that block with the C library's functions, as it does for a
// phase beyond max_lane_phase.
//
// Values outside the normal float range go to the plain functions as well: below 2^-125 the float
// grid turns subnormal, from 2^127 on it ends at infinity, and zeros, infinities and NaNs follow
// propagation rules that need not match between the libraries.
//
// One zero is taken after all: the height of a flat disc, whose tilts are all 0. There sin_incl is
// a stored +-0, and h = (sin * r) * sin_incl is +-0 wherever sin * r is finite (else NaN). IEEE
// multiplication gives a zero the exclusive or of its factors' signs, on either path; r and
// sin_incl are the same stored floats (r finite, as h = +-0 shows, so the C library's sin * r is
// finite too), and the two heights are the same zero exactly when the two sines have the same sign.
// A float phase other than +-0 is no multiple of pi (pi is irrational), so its true sine is not
// zero (a normal double even for the tiniest phase, whose sine is about the phase itself), and
// sines within a few ulps of it, relative, both have its sign. So a lane passes for its height when
// h is +-0, sin_incl is +-0 and the phase is not +-0; a NaN or an infinite sin * r fails the first
// (h is NaN), and the other two products keep their own check.
// (At a phase of +-0 both libraries return that same zero as its sine, with this SLEEF, but then
// orbit_y is +-0 too and refused above, so the rule leaves such phases out.)
constexpr std::int32_t rounding_margin = 1024;             // M, in ulps of the double
constexpr std::int32_t dropped_bits_mask = 0x1FFFFFFF;     // the 29 bits a float drops
constexpr std::int32_t dropped_midpoint = 0x10000000;      // 1 then 28 zeros
constexpr std::int32_t lowest_safe_exponent = 1023 - 125;  // biased: |d| >= 2^-125
constexpr std::int32_t safe_exponent_span = 126 + 125;     // up to |d| < 2^127
constexpr double max_lane_phase = 0x1p40;  // well inside SLEEF's accurate range of 1e14

// A mask of the lanes whose height h from sin_incl at the phase is the plain step's own zero.
template <class L>
unsigned flat_height_alike(typename L::D h, typename L::D sin_incl, typename L::D phase) {
    const typename L::D zero = L::splat(0.0);
    return L::eq(h, zero) & L::eq(sin_incl, zero) & ~L::eq(phase, zero) & L::all;
}

// A mask of the lanes of x whose rounding to float no double within M ulps can change.
#if defined(__AVX512F__)
unsigned rounds_alike(__m512d x) {
    const __m512i bits = _mm512_castpd_si512(x);
    const __m512i exponent = _mm512_and_epi64(bits, _mm512_set1_epi64(0x7FF0000000000000));
    const __mmask8 normal = _mm512_cmple_epu64_mask(
        _mm512_sub_epi64(exponent, _mm512_set1_epi64(std::int64_t{lowest_safe_exponent} << 52)),
        _mm512_set1_epi64(std::int64_t{safe_exponent_span} << 52));
    // How far the dropped bits lie past midpoint - M, modulo 2^29: within 2M is too close.
    const __m512i past = _mm512_and_epi64(
        _mm512_sub_epi64(bits, _mm512_set1_epi64(dropped_midpoint - rounding_margin)),
        _mm512_set1_epi64(dropped_bits_mask));
    return _mm512_mask_cmpgt_epu64_mask(normal, past, _mm512_set1_epi64(2 * rounding_margin));
}
#elif defined(__AVX2__)
unsigned rounds_alike(__m256d x) {
    const __m256i bits = _mm256_castpd_si256(x);
    const __m256i exponent =
        _mm256_and_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(0x7FF));
    const __m256i exponent_ok = _mm256_and_si256(
        _mm256_cmpgt_epi64(exponent, _mm256_set1_epi64x(lowest_safe_exponent - 1)),
        _mm256_cmpgt_epi64(_mm256_set1_epi64x(lowest_safe_exponent + safe_exponent_span + 1),
                           exponent));
    const __m256i from_mid =
        _mm256_sub_epi64(_mm256_and_si256(bits, _mm256_set1_epi64x(dropped_bits_mask)),
                         _mm256_set1_epi64x(dropped_midpoint));
    const __m256i far_ok =
        _mm256_or_si256(_mm256_cmpgt_epi64(from_mid, _mm256_set1_epi64x(rounding_margin)),
                        _mm256_cmpgt_epi64(_mm256_set1_epi64x(-rounding_margin), from_mid));
    return static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_and_si256(exponent_ok, far_ok))));
}
#else
// SSE2 has no 64-bit comparison, so this works on 32-bit halves: the dropped bits lie in the low
// half of each double, the exponent in the high half.
unsigned rounds_alike(__m128d x) {
    const __m128i bits = _mm_castpd_si128(x);
    const __m128i exponent = _mm_and_si128(_mm_srli_epi32(bits, 20), _mm_set1_epi32(0x7FF));
    const __m128i exponent_ok = _mm_and_si128(
        _mm_cmpgt_epi32(exponent, _mm_set1_epi32(lowest_safe_exponent - 1)),
        _mm_cmplt_epi32(exponent, _mm_set1_epi32(lowest_safe_exponent + safe_exponent_span + 1)));
    const __m128i from_mid = _mm_sub_epi32(_mm_and_si128(bits, _mm_set1_epi32(dropped_bits_mask)),
                                           _mm_set1_epi32(dropped_midpoint));
    const __m128i far_ok =
        _mm_or_si128(_mm_cmpgt_epi32(from_mid, _mm_set1_epi32(rounding_margin)),
                     _mm_cmplt_epi32(from_mid, _mm_set1_epi32(-rounding_margin)));
    // Bit 2j of far (low half of lane j) and bit 2j + 1 of exponent (its high half).
    const unsigned far = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(far_ok)));
    const unsigned expo = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(exponent_ok)));
    const unsigned both = far & (expo >> 1);
    return (both & 1u) | ((both >> 1) & 2u);
}
#endif
