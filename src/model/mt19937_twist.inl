// The MT19937 twist, word by word and in vector lanes (the tempering is in mt19937_temper.h).
// Included inside an anonymous namespace by mt19937_block.cpp (the plain block) and by each
// vector_kernels_<set>.cpp after its Lanes (the block in lanes), so that each gets its own copy
// built with its own flags.

// The constants: degree 624, middle word 397, twist matrix, upper and lower masks.
constexpr int mt_n = mt_block_words;
constexpr int mt_m = 397;
constexpr std::uint32_t mt_matrix_a = 0x9908b0dfu;
constexpr std::uint32_t mt_upper = 0x80000000u;
constexpr std::uint32_t mt_lower = 0x7fffffffu;

// One word of the recurrence: the upper bit of a, the lower bits of b, and the word m further on.
constexpr std::uint32_t twist_word(std::uint32_t a, std::uint32_t b, std::uint32_t far) {
    const std::uint32_t y = (a & mt_upper) | (b & mt_lower);
    return far ^ (y >> 1) ^ ((y & 1u) != 0 ? mt_matrix_a : 0u);
}

// twist_plain (mt19937_block.cpp) in lanes: the block after `from`, into `to` (which may be
// `from` itself). Lane j of a vector handles word k + j; reads ahead of k see the old block, reads
// 227 behind see words this twist already wrote, exactly as the word-by-word recurrence does.
template <class W>
typename W::U twist_words(typename W::U a, typename W::U b, typename W::U far) {
    const auto y = W::bit_or(W::bit_and(a, W::splat(mt_upper)), W::bit_and(b, W::splat(mt_lower)));
    const auto odd = W::bit_and(W::spread_low_bit(y), W::splat(mt_matrix_a));
    return W::bit_xor(W::bit_xor(far, W::template shift_right<1>(y)), odd);
}

template <class W>
void twist_lanes(const std::uint32_t* from, std::uint32_t* to) {
    constexpr int w = W::width;
    static_assert(w <= mt_n - mt_m && mt_n % w == 0);
    int k = 0;
    for (; k + w <= mt_n - mt_m; k += w) {
        W::store(to + k, twist_words<W>(W::load(from + k), W::load(from + k + 1),
                                        W::load(from + k + mt_m)));
    }
    for (; k < mt_n - mt_m; ++k)
        to[k] = twist_word(from[k], from[k + 1], from[k + mt_m]);
    for (; k + w <= mt_n - 1; k += w) {
        W::store(to + k, twist_words<W>(W::load(from + k), W::load(from + k + 1),
                                        W::load(to + k + mt_m - mt_n)));
    }
    for (; k < mt_n - 1; ++k)
        to[k] = twist_word(from[k], from[k + 1], to[k + mt_m - mt_n]);
    to[mt_n - 1] = twist_word(from[mt_n - 1], to[0], to[mt_m - 1]);
}
