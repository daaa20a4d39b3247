// The observed step in vector lanes, bit-identical to the plain observed step (time_step.cpp with
// observation.h's observer). Included by vector_kernels.inl after time_step_kernel.inl, whose
// lane functions move the particles; the functions here mirror the observer's plain functions
// whose names they carry before _lanes.
//
// Each particle takes five deviates in a step unless it respawns: four for the noise of its
// velocity, then the threshold's. A block reads them from the generator's words at a stride of
// five (the next block of words made readable first, so that a block never stops at the end of
// one); a block with a respawn, which takes a sixth deviate and so shifts every later one, is
// handed whole to the plain formulas before anything of it is taken or stored.
//
// The per-particle values (depth, velocity, delay, bins, weight) are worked out in lanes. What
// depends on the order of the particles, the single-precision profile and the double sums, is
// then added particle by particle in index order, a chunk at a time (add_observations_in_order:
// the plain step's own add_observation where the chunk holds a NaN, the same additions written out
// where it holds none). Every lane formula is the plain one on the same
// stored floats with IEEE-exact operations; only the bits of a NaN could depend on the order of
// two NaN operands, so a block whose velocity or delay is NaN is handed to the plain formulas.

inline constexpr int observed_words_per_particle = 5;  // four noise deviates, then the threshold's

// observe_velocity, then settle_radius, for particles k..k+width-1 whose radii are radius after
// the drift: true, with their five deviates each taken, when no particle respawns and no
// velocity is NaN; false (and nothing taken or stored) otherwise.
template <class L>
bool observe_velocity_and_settle_radius_lanes(const ObservedKernelArgs& a, int k,
                                              typename L::F radius, typename L::F radius_before,
                                              bool fixed_threshold, bool noise_free) {
    using D = typename L::D;
    using F = typename L::F;
    constexpr int stride = observed_words_per_particle;
    constexpr int words = stride * L::width;
    const StepKernelArgs& s = a.step;
    int next = *s.next_word;
    if (next + words > mt_block_words) look_ahead(*s.stream);
    const std::uint32_t* const w = s.words + next;

    // respawn_below_threshold, the threshold deviate being each particle's fifth. As in
    // respawn_below_threshold_lanes, a threshold without spread compares like r_min.
    const D r = L::widen(radius);
    const D r_min = L::splat(s.values.r_min);
    D threshold = r_min;
    if (!fixed_threshold) {
        const D u = L::template deviates_every<stride>(w + 4);
        threshold = L::add(
            L::mul(L::mul(L::sub(u, L::splat(0.5)), r_min), L::splat(s.values.respawn_spread)),
            r_min);
    }
    if (L::ge(r, threshold) != L::all) return false;  // a NaN radius is respawned too

    // depth = -sky_y * sin_view + cos_view * height; t from its change; the noise from the first
    // four deviates. (sum - 2) * 0 is a signed zero, and t + (+-0) is t for every t but a zero,
    // so without noise the deviates need reading only where t is zero.
    const F depth =
        L::narrow(L::add(L::mul(L::neg(L::load(s.sky_y + k)), L::splat(s.values.sin_view)),
                         L::mul(L::splat(s.values.cos_view), L::load(s.height + k))));
    const D change = L::sub(L::widen(depth), L::load(a.prev_depth + k));
    const D t = L::widen(L::narrow(
        L::div(L::mul(L::neg(change), L::splat(a.velocity_scale)), L::splat(s.values.kepler_k))));
    D velocity = t;
    if (!noise_free || L::eq(t, L::splat(0.0)) != 0) {
        const D u1 = L::template deviates_every<stride>(w);
        const D u2 = L::template deviates_every<stride>(w + 1);
        const D u3 = L::template deviates_every<stride>(w + 2);
        const D u4 = L::template deviates_every<stride>(w + 3);
        const D noise = L::sub(L::add(L::add(L::add(u1, u2), u3), u4), L::splat(2.0));
        velocity = L::add(L::mul(noise, L::splat(a.noise_amplitude)), t);
    }
    if (L::not_nan(velocity) != L::all) return false;  // a NaN went in somewhere

    L::store_f(a.depth + k, depth);
    L::store_f(a.los_velocity + k, L::narrow(velocity));
    L::store_f(a.prev_depth + k, depth);
    next += words;
    if (next >= mt_block_words) {
        next_block(*s.stream);  // the block looked ahead to becomes current
        next -= mt_block_words;
    }
    *s.next_word = next;

    if (s.values.expansion_rate > 0.0) radius = expand_radius_lanes<L>(s, k, r);
    set_angular_speed_lanes<L>(s, k, radius, radius_before);
    return true;
}

// illumination_weight for power 2 or 1 without pow, or NaN where pow itself must decide:
// std::pow is not correctly rounded, and where base^2 lies too near a rounding midpoint it may
// round the other way. So base^2 is formed exactly as hi + lo (Veltkamp's split, no multiply-add)
// and hi is given only where hi + lo lies more than pow_margin of an ulp inside the midpoints on
// either side of hi, hi being a normal double other than a power of two (whose spacing below is
// half). That this is std::pow's double wherever it is not NaN is proved for every one of the
// 2^32 floats by prove_shortcuts (tools/prove_shortcuts/prove_shortcuts.cpp); pow_margin
// is in vector_kernels.h.

template <class L>
typename L::D illumination_weight_lanes(typename L::D dist, int power) {
    using D = typename L::D;
    const D base = L::div(L::splat(1.0), dist);
    if (power == 1) return base;
    const D hi = L::mul(base, base);
    const D split = L::mul(L::splat(134217729.0), base);  // 2^27 + 1
    const D base_hi = L::sub(split, L::sub(split, base));
    const D base_lo = L::sub(base, base_hi);
    const D lo = L::add(L::add(L::sub(L::mul(base_hi, base_hi), hi),
                               L::mul(L::mul(L::splat(2.0), base_hi), base_lo)),
                        L::mul(base_lo, base_lo));
    // The power of two at or below hi (0 for zero and subnormals, infinity for infinity), and
    // from it the largest safe |lo|: (1/2 - pow_margin) of hi's ulp, 2^-52 of that power.
    const D power_of_two = L::bits_and(hi, 0x7FF0000000000000u);
    const D safe_lo = L::mul(power_of_two, L::splat((0.5 - pow_margin) * 0x1p-52));
    const D nan = L::splat(__builtin_nan(""));
    const D sure = L::where_less(L::bits_and(lo, 0x7FFFFFFFFFFFFFFFu), safe_lo, hi, nan);
    return L::where_equal(hi, power_of_two, nan, sure);
}

// observe_delay for particles k..k+width-1, with the profile bin of each velocity and, given a
// weight_power, each weight, into the chunk at i; false (and nothing stored) when a delay is NaN.
template <class L>
bool observe_delay_lanes(const ObservedKernelArgs& a, int k, ObservedChunk& chunk, int i) {
    using D = typename L::D;
    const D dist = L::load(a.step.source_dist + k);
    const typename L::F delay = L::narrow(L::add(L::load(a.depth + k), dist));
    const D stored = L::widen(delay);
    if (L::not_nan(stored) != L::all) return false;
    L::store_f(a.delay + k, delay);
    // floor(delay - source_depth) + 1 in 1..999; floor(1000 * v / span + 500) in 2..999.
    L::store_bins(chunk.delay_bin + i, L::sub(stored, L::splat(a.source_depth)), L::splat(0.0),
                  L::splat(999.0), 1);
    const D scaled = L::add(
        L::div(L::mul(L::splat(1000.0), L::load(a.los_velocity + k)), L::splat(a.velocity_span)),
        L::splat(500.0));
    L::store_bins(chunk.profile_bin + i, scaled, L::splat(2.0), L::splat(1000.0), 0);
    if (a.weight_power != 0)
        L::store_d(chunk.weight + i, illumination_weight_lanes<L>(dist, a.weight_power));
    return true;
}

// The observed step in lanes: advance_particles_lanes with the observer, a chunk of particles at
// a time: the lanes for the chunk's blocks, then its sums in particle order. Returns how many
// times a block's orbit, velocity and radius, or delay part went to the plain formulas.
template <class L>
int advance_particles_observed_lanes(const ObservedKernelArgs& args) {
    using F = typename L::F;
    using D = typename L::D;
    constexpr int w = L::width;
    constexpr int blocks = 4;
    static_assert(observed_chunk % (w * blocks) == 0);
    // Copies that the compiler may keep in registers (see advance_particles_lanes).
    const ObservedKernelArgs a = args;
    const StepKernelArgs& s = a.step;
    const bool fixed_threshold =
        s.values.respawn_spread == 0.0 && s.values.r_min - s.values.r_min == 0.0;
    const bool noise_free = a.noise_amplitude == 0.0;
    TurnedLanes<L> turned[blocks];
    ObservedChunk chunk;  // what the lanes leave for the chunk's in-order sums
    int chunk_first = 1;
    int handed_over = 0;
    // The rest of the step for the block from particle k, turned already.
    const auto finish = [&](int k, const TurnedLanes<L>& t) {
        const F radius_before = L::load_f(s.radius + k);
        const D r = L::widen(radius_before);
        F radius;
        PlacedLanes<L> placed;
        if (place_on_orbit_lanes<L>(s, k, r, t, placed)) {
            measure_source_distance_lanes<L>(s, k, placed);
            radius = drift_inward_lanes<L>(s, k, r);
        } else {
            advance_orbits_plain(args.step, k, k + w);
            radius = L::load_f(s.radius + k);
            ++handed_over;
        }
        if (!observe_velocity_and_settle_radius_lanes<L>(a, k, radius, radius_before,
                                                         fixed_threshold, noise_free)) {
            observe_velocities_and_settle_plain(args, k, k + w);
            ++handed_over;
        }
    };
    const int end = s.count + 1;
    int k = 1;
    while (k < end) {
        chunk_first = k;
        const int chunk_end = k + observed_chunk < end ? k + observed_chunk : end;
        for (; k + w * blocks <= chunk_end; k += w * blocks) {
            for (int b = 0; b < blocks; ++b)
                turn_phase_lanes<L>(s, k + b * w, turned[b]);
            for (int b = 0; b < blocks; ++b)
                finish(k + b * w, turned[b]);
        }
        for (; k + w <= chunk_end; k += w) {
            turn_phase_lanes<L>(s, k, turned[0]);
            finish(k, turned[0]);
        }
        // The delays, bins and weights in a pass of their own: the blocks are independent here,
        // so their divisions overlap instead of each waiting behind its block's square root.
        for (int j = chunk_first; j < k; j += w) {
            if (!observe_delay_lanes<L>(a, j, chunk, j - chunk_first)) {
                observe_delays_plain(args, j, j + w, chunk_first, chunk);
                ++handed_over;
            }
        }
        if (k < chunk_end) {  // the last few particles
            advance_orbits_plain(args.step, k, chunk_end);
            observe_velocities_and_settle_plain(args, k, chunk_end);
            observe_delays_plain(args, k, chunk_end, chunk_first, chunk);
            k = chunk_end;
        }
        add_observations_in_order(args, chunk_first, chunk_end, chunk);
    }
    return handed_over;
}

// illumination_weight_lanes over n distances, for the proof.
template <class L>
void illumination_weights_lanes(const float* dist, double* weight, int n, int power) {
    for (int i = 0; i + L::width <= n; i += L::width)
        L::store_d(weight + i, illumination_weight_lanes<L>(L::load(dist + i), power));
}
