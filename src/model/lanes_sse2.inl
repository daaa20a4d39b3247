// Lane operations for SSE2, which every x86-64 processor has: 2 doubles per vector (the floats in
// the low half of a vector), 4 words. Included inside an anonymous namespace by
// vector_kernels_sse2.cpp, built with the baseline flags, after <immintrin.h> and <sleef.h>. Masks
// are plain bit sets.

struct Lanes {
    static constexpr int width = 2;
    static constexpr unsigned all = 0x3u;
    using D = __m128d;
    using F = __m128;

    // Two floats through a 64-bit integer load and store, which may alias anything.
    static F load_f(const float* p) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    static void store_f(float* p, F v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
    }
    static D widen(F v) { return _mm_cvtps_pd(v); }
    // Rounds to nearest, ties to even, as every store of a double into a float does.
    static F narrow(D v) { return _mm_cvtpd_ps(v); }
    static D load(const float* p) { return widen(load_f(p)); }
    static void store(float* p, D v) { store_f(p, narrow(v)); }
    static D splat(double x) { return _mm_set1_pd(x); }
    static double first(D v) { return _mm_cvtsd_f64(v); }

    static D add(D a, D b) { return _mm_add_pd(a, b); }
    static D sub(D a, D b) { return _mm_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm_mul_pd(a, b); }
    static D div(D a, D b) { return _mm_div_pd(a, b); }
    static D sqrt(D a) { return _mm_sqrt_pd(a); }
    static void sincos(D x, D& s, D& c) {
        const Sleef___m128d_2 r = Sleef_sincosd2_u35sse2(x);
        s = r.x;
        c = r.y;
    }

    // SSE2 has no vector floor: a block with a phase to wrap goes to the plain formulas.
    static constexpr bool wraps_in_lanes = false;
    static D wrap_phase(D p, D) { return p; }

    // Ordered comparisons: false in a lane where either side is NaN.
    static unsigned mask(D m) { return static_cast<unsigned>(_mm_movemask_pd(m)); }
    static unsigned ge(D a, D b) { return mask(_mm_cmpge_pd(a, b)); }
    static unsigned gt(D a, D b) { return mask(_mm_cmpgt_pd(a, b)); }
    static unsigned same_bits(F a, F b) {
        const __m128i eq = _mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b));
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(eq))) & all;
    }

    // Two untempered words' outputs, each times 2^-32: the sign flip makes them signed for the
    // conversion, and adding 2^31 back is exact.
    static D deviates(const std::uint32_t* w) {
        return words_to_deviates(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)));
    }
    // The words w[0] and w[stride], each times 2^-32.
    template <int stride>
    static D deviates_every(const std::uint32_t* w) {
        return words_to_deviates(
            _mm_setr_epi32(static_cast<int>(w[0]), static_cast<int>(w[stride]), 0, 0));
    }
    // MT19937's tempering (temper_word) of each word: the generator's blocks are kept untempered.
    static __m128i temper(__m128i y) {
        y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
        y = _mm_xor_si128(
            y, _mm_and_si128(_mm_slli_epi32(y, 7), _mm_set1_epi32(static_cast<int>(mt_temper_b))));
        y = _mm_xor_si128(
            y, _mm_and_si128(_mm_slli_epi32(y, 15), _mm_set1_epi32(static_cast<int>(mt_temper_c))));
        return _mm_xor_si128(y, _mm_srli_epi32(y, 18));
    }
    // The output of each untempered word, times 2^-32.
    static D words_to_deviates(__m128i raw) {
        const __m128i words = temper(raw);
        const __m128i flipped = _mm_xor_si128(words, _mm_set1_epi32(INT32_MIN));
        const D v = _mm_add_pd(_mm_cvtepi32_pd(flipped), splat(2147483648.0));
        return _mm_mul_pd(v, splat(0x1p-32));
    }

    // -x, exact, signed zeros included (-0 - x, where 0 - x would give +0 for +0).
    static D neg(D x) { return sub(splat(-0.0), x); }
    static unsigned eq(D a, D b) { return mask(_mm_cmpeq_pd(a, b)); }
    static unsigned not_nan(D a) { return mask(_mm_cmpord_pd(a, a)); }
    static void store_d(double* p, D v) { _mm_storeu_pd(p, v); }

    // Bitwise and of each lane with a 64-bit mask; a < b ? x : y and a == b ? x : y per lane.
    static D bits_and(D a, std::uint64_t m) {
        return _mm_and_pd(a, _mm_castsi128_pd(_mm_set1_epi64x(static_cast<std::int64_t>(m))));
    }
    static D where_less(D a, D b, D x, D y) {
        const D in = _mm_cmplt_pd(a, b);
        return _mm_or_pd(_mm_and_pd(in, x), _mm_andnot_pd(in, y));
    }
    static D where_equal(D a, D b, D x, D y) {
        const D in = _mm_cmpeq_pd(a, b);
        return _mm_or_pd(_mm_and_pd(in, x), _mm_andnot_pd(in, y));
    }

    // Per lane: trunc(x) + add where lo <= x < hi, else -1; x >= 0 there, so trunc is floor.
    static void store_bins(std::int32_t* out, D x, D lo, D hi, std::int32_t add) {
        const D in = _mm_and_pd(_mm_cmpge_pd(x, lo), _mm_cmplt_pd(x, hi));
        const D sure = _mm_or_pd(_mm_and_pd(in, x), _mm_andnot_pd(in, splat(-1.0 - add)));
        const __m128i bins = _mm_add_epi32(_mm_cvttpd_epi32(sure), _mm_set1_epi32(add));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bins);
    }

    // Single-precision lanes, for the pixel arithmetic: the same 2 lanes as the doubles, in the
    // low half of a vector.
    static F splat_f(float x) { return _mm_set1_ps(x); }
    static F add_f(F a, F b) { return _mm_add_ps(a, b); }
    static F sub_f(F a, F b) { return _mm_sub_ps(a, b); }
    static unsigned gt_f(F a, F b) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_cmpgt_ps(a, b))) & all;
    }
    static unsigned lt_f(F a, F b) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(a, b))) & all;
    }

    // Four 32-bit words, for the generator.
    struct Words {
        static constexpr int width = 4;
        using U = __m128i;
        static U load(const std::uint32_t* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        }
        static void store(std::uint32_t* p, U v) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
        }
        static U splat(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
        static U bit_and(U a, U b) { return _mm_and_si128(a, b); }
        static U bit_or(U a, U b) { return _mm_or_si128(a, b); }
        static U bit_xor(U a, U b) { return _mm_xor_si128(a, b); }
        template <int n>
        static U shift_right(U a) {
            return _mm_srli_epi32(a, n);
        }
        template <int n>
        static U shift_left(U a) {
            return _mm_slli_epi32(a, n);
        }
        // Every bit of a lane set to its lowest bit.
        static U spread_low_bit(U a) { return _mm_srai_epi32(_mm_slli_epi32(a, 31), 31); }
    };
};
