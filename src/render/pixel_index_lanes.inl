// pixel_index (render/plot_pixel.h) in lanes, for the drawing kernel of the instruction set this
// file is built with. Included inside an anonymous namespace by each frame_drawing_kernels_<set>.cpp.

// The nearest integer, halves away from zero, of coordinates already checked to lie within
// (-0.5, 2^23): the truncation, plus one where the (exact) fraction is a half or more. Then
// row * width + column per lane into out.
#if defined(__AVX512F__)
__m256i nearest_lanes(__m256 v) {
    const __m256i whole = _mm256_cvttps_epi32(v);
    const __m256 fraction = _mm256_sub_ps(v, _mm256_cvtepi32_ps(whole));
    const __m256i up =
        _mm256_castps_si256(_mm256_cmp_ps(fraction, _mm256_set1_ps(0.5f), _CMP_GE_OQ));
    return _mm256_sub_epi32(whole, up);
}
void pixel_index_lanes(std::int32_t* out, __m256 x, __m256 y, std::int32_t width) {
    const __m256i index = _mm256_add_epi32(
        _mm256_mullo_epi32(nearest_lanes(y), _mm256_set1_epi32(width)), nearest_lanes(x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), index);
}
#else
__m128i nearest_lanes(__m128 v) {
    const __m128i whole = _mm_cvttps_epi32(v);
    const __m128 fraction = _mm_sub_ps(v, _mm_cvtepi32_ps(whole));
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f)));
    return _mm_sub_epi32(whole, up);
}
#if defined(__AVX2__)
void pixel_index_lanes(std::int32_t* out, __m128 x, __m128 y, std::int32_t width) {
    const __m128i index =
        _mm_add_epi32(_mm_mullo_epi32(nearest_lanes(y), _mm_set1_epi32(width)), nearest_lanes(x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), index);
}
#else
// SSE2 has no 32-bit lane multiply; its lanes are the low two of the four floats.
void pixel_index_lanes(std::int32_t* out, __m128 x, __m128 y, std::int32_t width) {
    std::int32_t column[4];
    std::int32_t row[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(column), nearest_lanes(x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), nearest_lanes(y));
    out[0] = row[0] * width + column[0];
    out[1] = row[1] * width + column[1];
}
#endif
#endif
