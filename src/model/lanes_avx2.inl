// Lane operations for AVX2: 4 doubles per vector, 4 floats per half-width vector, 8 words.
// Included inside an anonymous namespace by vector_kernels_avx2.cpp (built with -mavx2 -mfma),
// after <immintrin.h> and <sleef.h>. Masks are plain bit sets, bit j for lane j.

struct Lanes {
    static constexpr int width = 4;
    static constexpr unsigned all = 0xFu;
    using D = __m256d;
    using F = __m128;

    static F load_f(const float* p) { return _mm_loadu_ps(p); }
    static void store_f(float* p, F v) { _mm_storeu_ps(p, v); }
    static D widen(F v) { return _mm256_cvtps_pd(v); }
    // Rounds to nearest, ties to even, as every store of a double into a float does.
    static F narrow(D v) { return _mm256_cvtpd_ps(v); }
    static D load(const float* p) { return widen(load_f(p)); }
    static void store(float* p, D v) { store_f(p, narrow(v)); }
    static D splat(double x) { return _mm256_set1_pd(x); }
    static double first(D v) { return _mm_cvtsd_f64(_mm256_castpd256_pd128(v)); }

    static D add(D a, D b) { return _mm256_add_pd(a, b); }
    static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D div(D a, D b) { return _mm256_div_pd(a, b); }
    static D sqrt(D a) { return _mm256_sqrt_pd(a); }
    static void sincos(D x, D& s, D& c) {
        const Sleef___m256d_2 r = Sleef_sincosd4_u35avx2(x);
        s = r.x;
        c = r.y;
    }

    // wrap_phase (phase_wrap.h) in lanes: where p >= turn, p - floor(p / turn) * turn rounded to
    // float; p elsewhere.
    static constexpr bool wraps_in_lanes = true;
    static D wrap_phase(D p, D turn) {
        const D past = _mm256_cmp_pd(p, turn, _CMP_GE_OQ);
        const D turns = _mm256_floor_pd(_mm256_div_pd(p, turn));
        const D wrapped = widen(narrow(_mm256_sub_pd(p, _mm256_mul_pd(turns, turn))));
        return _mm256_blendv_pd(p, wrapped, past);
    }

    // Ordered comparisons: false in a lane where either side is NaN.
    static unsigned mask(D m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
    static unsigned ge(D a, D b) { return mask(_mm256_cmp_pd(a, b, _CMP_GE_OQ)); }
    static unsigned gt(D a, D b) { return mask(_mm256_cmp_pd(a, b, _CMP_GT_OQ)); }
    static unsigned same_bits(F a, F b) {
        const __m128i eq = _mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b));
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(eq)));
    }

    // Four untempered words' outputs, each times 2^-32: the sign flip makes them signed for the
    // conversion, and adding 2^31 back is exact.
    static D deviates(const std::uint32_t* w) {
        return words_to_deviates(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
    }
    // The words w[0], w[stride], w[2 * stride], w[3 * stride], each times 2^-32.
    template <int stride>
    static D deviates_every(const std::uint32_t* w) {
        const __m128i index = _mm_setr_epi32(0, stride, 2 * stride, 3 * stride);
        return words_to_deviates(_mm_i32gather_epi32(reinterpret_cast<const int*>(w), index, 4));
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
        const D v = _mm256_add_pd(_mm256_cvtepi32_pd(flipped), splat(2147483648.0));
        return _mm256_mul_pd(v, splat(0x1p-32));
    }

    // -x, exact, signed zeros included (-0 - x, where 0 - x would give +0 for +0).
    static D neg(D x) { return sub(splat(-0.0), x); }
    static unsigned eq(D a, D b) { return mask(_mm256_cmp_pd(a, b, _CMP_EQ_OQ)); }
    static unsigned not_nan(D a) { return mask(_mm256_cmp_pd(a, a, _CMP_ORD_Q)); }
    static void store_d(double* p, D v) { _mm256_storeu_pd(p, v); }

    // Bitwise and of each lane with a 64-bit mask; a < b ? x : y and a == b ? x : y per lane.
    static D bits_and(D a, std::uint64_t m) {
        return _mm256_and_pd(a,
                             _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<std::int64_t>(m))));
    }
    static D where_less(D a, D b, D x, D y) {
        return _mm256_blendv_pd(y, x, _mm256_cmp_pd(a, b, _CMP_LT_OQ));
    }
    static D where_equal(D a, D b, D x, D y) {
        return _mm256_blendv_pd(y, x, _mm256_cmp_pd(a, b, _CMP_EQ_OQ));
    }

    // Per lane: trunc(x) + add where lo <= x < hi, else -1; x >= 0 there, so trunc is floor.
    static void store_bins(std::int32_t* out, D x, D lo, D hi, std::int32_t add) {
        const D in =
            _mm256_and_pd(_mm256_cmp_pd(x, lo, _CMP_GE_OQ), _mm256_cmp_pd(x, hi, _CMP_LT_OQ));
        const D sure = _mm256_blendv_pd(splat(-1.0 - add), x, in);
        const __m128i bins = _mm_add_epi32(_mm256_cvttpd_epi32(sure), _mm_set1_epi32(add));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bins);
    }

    // Single-precision lanes, for the pixel arithmetic: the same 4 lanes as the doubles.
    static F splat_f(float x) { return _mm_set1_ps(x); }
    static F add_f(F a, F b) { return _mm_add_ps(a, b); }
    static F sub_f(F a, F b) { return _mm_sub_ps(a, b); }
    static unsigned gt_f(F a, F b) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_cmp_ps(a, b, _CMP_GT_OQ)));
    }
    static unsigned lt_f(F a, F b) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_cmp_ps(a, b, _CMP_LT_OQ)));
    }

    // Eight 32-bit words, for the generator.
    struct Words {
        static constexpr int width = 8;
        using U = __m256i;
        static U load(const std::uint32_t* p) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        }
        static void store(std::uint32_t* p, U v) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
        }
        static U splat(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
        static U bit_and(U a, U b) { return _mm256_and_si256(a, b); }
        static U bit_or(U a, U b) { return _mm256_or_si256(a, b); }
        static U bit_xor(U a, U b) { return _mm256_xor_si256(a, b); }
        template <int n>
        static U shift_right(U a) {
            return _mm256_srli_epi32(a, n);
        }
        template <int n>
        static U shift_left(U a) {
            return _mm256_slli_epi32(a, n);
        }
        // Every bit of a lane set to its lowest bit.
        static U spread_low_bit(U a) { return _mm256_srai_epi32(_mm256_slli_epi32(a, 31), 31); }
    };
};
