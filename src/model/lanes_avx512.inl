// Lane operations for AVX-512F: 8 doubles per vector, 8 floats per half-width vector, 16 words.
// Included inside an anonymous namespace by vector_kernels_avx512.cpp (built with -mavx512f), after
// <immintrin.h> and <sleef.h>. Masks are plain bit sets, bit j for lane j.

struct Lanes {
    static constexpr int width = 8;
    static constexpr unsigned all = 0xFFu;
    using D = __m512d;
    using F = __m256;

    static F load_f(const float* p) { return _mm256_loadu_ps(p); }
    static void store_f(float* p, F v) { _mm256_storeu_ps(p, v); }
    static D widen(F v) { return _mm512_cvtps_pd(v); }
    // Rounds to nearest, ties to even, as every store of a double into a float does.
    static F narrow(D v) { return _mm512_cvtpd_ps(v); }
    static D load(const float* p) { return widen(load_f(p)); }
    static void store(float* p, D v) { store_f(p, narrow(v)); }
    static D splat(double x) { return _mm512_set1_pd(x); }
    static double first(D v) { return _mm_cvtsd_f64(_mm512_castpd512_pd128(v)); }

    static D add(D a, D b) { return _mm512_add_pd(a, b); }
    static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D div(D a, D b) { return _mm512_div_pd(a, b); }
    static D sqrt(D a) { return _mm512_sqrt_pd(a); }
    static void sincos(D x, D& s, D& c) {
        const Sleef___m512d_2 r = Sleef_sincosd8_u35avx512f(x);
        s = r.x;
        c = r.y;
    }

    // wrap_phase (phase_wrap.h) in lanes: where p >= turn, p - floor(p / turn) * turn rounded to
    // float; p elsewhere.
    static constexpr bool wraps_in_lanes = true;
    static D wrap_phase(D p, D turn) {
        const __mmask8 past = _mm512_cmp_pd_mask(p, turn, _CMP_GE_OQ);
        const D turns =
            _mm512_roundscale_pd(_mm512_div_pd(p, turn), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const D wrapped = widen(narrow(_mm512_sub_pd(p, _mm512_mul_pd(turns, turn))));
        return _mm512_mask_blend_pd(past, p, wrapped);
    }

    // Ordered comparisons: false in a lane where either side is NaN.
    static unsigned ge(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static unsigned gt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static unsigned same_bits(F a, F b) {
        const __m256i eq = _mm256_cmpeq_epi32(_mm256_castps_si256(a), _mm256_castps_si256(b));
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(eq)));
    }

    // Eight untempered words' outputs, each times 2^-32.
    static D deviates(const std::uint32_t* w) {
        return words_to_deviates(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)));
    }
    // The words w[0], w[stride], ... w[7 * stride], each times 2^-32.
    template <int stride>
    static D deviates_every(const std::uint32_t* w) {
        const __m256i index = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                 _mm256_set1_epi32(stride));
        return words_to_deviates(_mm256_i32gather_epi32(reinterpret_cast<const int*>(w), index, 4));
    }
    // MT19937's tempering (temper_word) of each word: the generator's blocks are kept untempered.
    static __m256i temper(__m256i y) {
        y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 11));
        y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 7),
                                                 _mm256_set1_epi32(static_cast<int>(mt_temper_b))));
        y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 15),
                                                 _mm256_set1_epi32(static_cast<int>(mt_temper_c))));
        return _mm256_xor_si256(y, _mm256_srli_epi32(y, 18));
    }
    // The output of each untempered word, times 2^-32.
    static D words_to_deviates(__m256i raw) {
        const __m256i words = temper(raw);
        return _mm512_mul_pd(_mm512_cvtepu32_pd(words), splat(0x1p-32));
    }

    // -x, exact, signed zeros included (-0 - x, where 0 - x would give +0 for +0).
    static D neg(D x) { return sub(splat(-0.0), x); }
    static unsigned eq(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    static unsigned not_nan(D a) { return _mm512_cmp_pd_mask(a, a, _CMP_ORD_Q); }
    static void store_d(double* p, D v) { _mm512_storeu_pd(p, v); }

    // Bitwise and of each lane with a 64-bit mask; a < b ? x : y and a == b ? x : y per lane.
    static D bits_and(D a, std::uint64_t m) {
        return _mm512_castsi512_pd(_mm512_and_epi64(
            _mm512_castpd_si512(a), _mm512_set1_epi64(static_cast<std::int64_t>(m))));
    }
    static D where_less(D a, D b, D x, D y) {
        return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(a, b, _CMP_LT_OQ), y, x);
    }
    static D where_equal(D a, D b, D x, D y) {
        return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ), y, x);
    }

    // Per lane: trunc(x) + add where lo <= x < hi, else -1; x >= 0 there, so trunc is floor.
    static void store_bins(std::int32_t* out, D x, D lo, D hi, std::int32_t add) {
        const __mmask8 in =
            _mm512_cmp_pd_mask(x, lo, _CMP_GE_OQ) & _mm512_cmp_pd_mask(x, hi, _CMP_LT_OQ);
        const D sure = _mm512_mask_blend_pd(in, splat(-1.0 - add), x);
        const __m256i bins = _mm256_add_epi32(_mm512_cvttpd_epi32(sure), _mm256_set1_epi32(add));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bins);
    }

    // Single-precision lanes, for the pixel arithmetic: the same 8 lanes as the doubles.
    static F splat_f(float x) { return _mm256_set1_ps(x); }
    static F add_f(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub_f(F a, F b) { return _mm256_sub_ps(a, b); }
    static unsigned gt_f(F a, F b) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_GT_OQ)));
    }
    static unsigned lt_f(F a, F b) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_LT_OQ)));
    }

    // Sixteen 32-bit words, for the generator.
    struct Words {
        static constexpr int width = 16;
        using U = __m512i;
        static U load(const std::uint32_t* p) { return _mm512_loadu_si512(p); }
        static void store(std::uint32_t* p, U v) { _mm512_storeu_si512(p, v); }
        static U splat(std::uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }
        static U bit_and(U a, U b) { return _mm512_and_si512(a, b); }
        static U bit_or(U a, U b) { return _mm512_or_si512(a, b); }
        static U bit_xor(U a, U b) { return _mm512_xor_si512(a, b); }
        template <int n>
        static U shift_right(U a) {
            return _mm512_srli_epi32(a, n);
        }
        template <int n>
        static U shift_left(U a) {
            return _mm512_slli_epi32(a, n);
        }
        // Every bit of a lane set to its lowest bit.
        static U spread_low_bit(U a) { return _mm512_srai_epi32(_mm512_slli_epi32(a, 31), 31); }
    };
};
