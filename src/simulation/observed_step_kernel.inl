// The observed step in vector lanes, bit-identical to the plain observed step. Included inside an
// anonymous namespace by each step_kernels_<set>.cpp after its Lanes and time_step_kernel.inl,
// whose StepBlock moves the particles; this adds what the observer measures.
//
// Each particle takes five deviates in a step unless it respawns: four for the noise of its
// velocity, then the threshold's. A block of particles reads them from the generator's words at a
// stride of five (the next block's words made readable beforehand, so a block never waits at the
// end of one); a block with a respawn, which takes a sixth deviate and so shifts every later
// one, is handed whole to the plain formulas before anything of it is taken or stored.
//
// The per-particle values (depth, velocity, delay, bins, weight) are worked out in lanes. What
// depends on order, the single-precision profile and the double sums, is then added particle by
// particle in index order, one chunk at a time (add_observations_in_order), exactly as the plain
// step adds them. Every lane formula is the plain one on the same stored floats with IEEE-exact
// operations; only a NaN's bits could depend on the order of operands, so a block whose results
// hold a NaN is handed to the plain formulas.

template <class L>
struct ObservedBlock {
    using D = typename L::D;
    using F = typename L::F;
    static constexpr int words_per_particle = 5;  // four noise deviates, then the threshold's
    static constexpr int words_per_block = words_per_particle * L::width;

    explicit ObservedBlock(const ObservedKernelArgs& args)
        : sky_y(args.step.sky_y),
          height(args.step.height),
          source_dist(args.step.source_dist),
          radius(args.step.radius),
          angular_speed(args.step.angular_speed),
          depth(args.depth),
          prev_depth(args.prev_depth),
          los_velocity(args.los_velocity),
          delay(args.delay),
          words(args.step.words),
          next_word(args.step.next_word),
          stream(args.step.stream),
          cos_view(L::splat(args.step.cos_view)),
          sin_view(L::splat(args.step.sin_view)),
          r_min(L::splat(args.step.r_min)),
          respawn_spread(L::splat(args.step.respawn_spread)),
          expansion_rate(L::splat(args.step.expansion_rate)),
          kepler_k(L::splat(args.step.kepler_k)),
          velocity_scale(L::splat(args.velocity_scale)),
          velocity_span(L::splat(args.velocity_span)),
          noise_amplitude(L::splat(args.noise_amplitude)),
          source_depth(L::splat(args.source_depth)),
          // As in StepBlock: without spread the threshold compares like r_min for any deviate.
          fixed_threshold(args.step.respawn_spread == 0.0 &&
                          args.step.r_min - args.step.r_min == 0.0),
          // (sum - 2) * 0 is a signed zero, and t + (+-0) is t for every t but a zero: the noise
          // deviates need reading only where t is zero.
          noise_free(args.noise_amplitude == 0.0),
          expands(args.step.expansion_rate > 0.0),
          weight_power(args.weight_power) {}

    // Depth, velocity and prev_depth, then threshold to angular speed, for particles
    // k..k+width-1 whose radii after the drift are radius_f; false (and nothing taken or stored)
    // when a particle respawns or a velocity is NaN.
    bool observe_velocities_and_settle(int k, F radius_before, F radius_f) const {
        int next = *next_word;
        if (next + words_per_block > mt_block_words) look_ahead(*stream);
        const std::uint32_t* const w = words + next;

        D r = L::widen(radius_f);
        if (!fixed_threshold) {
            const D u = L::template deviates_every<words_per_particle>(w + 4);
            const D threshold =
                L::add(L::mul(L::mul(L::sub(u, L::splat(0.5)), r_min), respawn_spread), r_min);
            // A NaN radius fails the comparison, so it is respawned.
            if (L::ge(r, threshold) != L::all) return false;
        } else if (L::ge(r, r_min) != L::all) {
            return false;
        }

        // depth = -sky_y * sin_view + cos_view * height, then the velocity from its change.
        const D depth_d = L::add(L::mul(L::neg(L::load(sky_y + k)), sin_view),
                                 L::mul(cos_view, L::load(height + k)));
        const F depth_f = L::narrow(depth_d);
        const D change = L::sub(L::widen(depth_f), L::load(prev_depth + k));
        const D t = L::widen(L::narrow(L::div(L::mul(L::neg(change), velocity_scale), kepler_k)));
        D velocity = t;
        if (!noise_free || L::eq(t, L::splat(0.0)) != 0) {
            const D u1 = L::template deviates_every<words_per_particle>(w);
            const D u2 = L::template deviates_every<words_per_particle>(w + 1);
            const D u3 = L::template deviates_every<words_per_particle>(w + 2);
            const D u4 = L::template deviates_every<words_per_particle>(w + 3);
            const D noise = L::sub(L::add(L::add(L::add(u1, u2), u3), u4), L::splat(2.0));
            velocity = L::add(L::mul(noise, noise_amplitude), t);
        }
        // A NaN velocity means a NaN went in somewhere (depth, prev_depth or the product).
        if (L::not_nan(velocity) != L::all) return false;

        L::store_f(depth + k, depth_f);
        L::store_f(los_velocity + k, L::narrow(velocity));
        L::store_f(prev_depth + k, depth_f);
        next += words_per_block;
        if (next >= mt_block_words) {
            next_block(*stream);  // the block looked ahead to becomes current
            next -= mt_block_words;
        }
        *next_word = next;

        if (expands) {
            const D grown =
                L::add(L::div(L::mul(expansion_rate, r), L::splat(1000.0)), L::splat(1.0));
            radius_f = L::narrow(L::mul(grown, r));
            L::store_f(radius + k, radius_f);
            r = L::widen(radius_f);
        }
        if (L::same_bits(radius_f, radius_before) != L::all)
            L::store(angular_speed + k, L::div(kepler_k, L::mul(L::sqrt(r), r)));
        return true;
    }

    // Delay, delay bin, profile bin and weight for particles k..k+width-1 into the chunk at i;
    // false (nothing stored) when a delay is NaN.
    bool observe_delays(int k, ObservedChunk& chunk, int i) const {
        const D dist = L::load(source_dist + k);
        const F delay_f = L::narrow(L::add(L::load(depth + k), dist));
        const D delay_d = L::widen(delay_f);
        if (L::not_nan(delay_d) != L::all) return false;
        L::store_f(delay + k, delay_f);
        // floor(delay - source_depth) + 1 in 1..999, floor(1000 * v / span + 500) in 2..999.
        L::store_bins(chunk.delay_bin + i, L::sub(delay_d, source_depth), L::splat(0.0),
                      L::splat(999.0), 1);
        const D scaled =
            L::add(L::div(L::mul(L::splat(1000.0), L::load(los_velocity + k)), velocity_span),
                   L::splat(500.0));
        L::store_bins(chunk.profile_bin + i, scaled, L::splat(2.0), L::splat(1000.0), 0);
        if (weight_power != 0) L::store_d(chunk.weight + i, weight(dist, weight_power));
        return true;
    }

    // (1 / dist)^power for power 2 or 1 without pow, or NaN where pow itself must decide:
    // std::pow is not correctly rounded, and where base^2 lies too near a rounding midpoint it
    // may round the other way. So base^2 is formed exactly as hi + lo (Veltkamp's split, no
    // multiply-add), and hi is given only where hi + lo lies more than pow_margin ulps from the
    // midpoints on either side of hi (and hi is a normal double, not a power of two, whose
    // spacing below is half). That this gives std::pow's double wherever it is not NaN is
    // proved for every one of the 2^32 floats by `build/prove_shortcuts`
    // (tools/prove_shortcuts/prove_shortcuts.cpp).
    static D weight(D dist, int power) {
        const D base = L::div(L::splat(1.0), dist);
        if (power == 1) return base;
        const D hi = L::mul(base, base);
        const D split = L::mul(L::splat(134217729.0), base);  // 2^27 + 1
        const D base_hi = L::sub(split, L::sub(split, base));
        const D base_lo = L::sub(base, base_hi);
        const D lo = L::add(L::add(L::sub(L::mul(base_hi, base_hi), hi),
                                   L::mul(L::mul(L::splat(2.0), base_hi), base_lo)),
                            L::mul(base_lo, base_lo));
        // The power of two at or below hi (0 for zero and subnormals, infinity for infinity),
        // and from it the largest |lo| that is safe: (1/2 - margin) of hi's ulp, 2^-52 of it.
        const D power_of_two = L::bits_and(hi, 0x7FF0000000000000u);
        const D safe_lo = L::mul(power_of_two, L::splat((0.5 - pow_margin) * 0x1p-52));
        const D nan = L::splat(__builtin_nan(""));
        const D sure = L::where_less(L::bits_and(lo, 0x7FFFFFFFFFFFFFFFu), safe_lo, hi, nan);
        return L::where_equal(hi, power_of_two, nan, sure);
    }
    static constexpr double pow_margin = 0x1p-6;

    const float* const sky_y;
    const float* const height;
    const float* const source_dist;
    float* const radius;
    float* const angular_speed;
    float* const depth;
    float* const prev_depth;
    float* const los_velocity;
    float* const delay;
    const std::uint32_t* const words;
    int* const next_word;
    DeviateStream* const stream;
    const D cos_view, sin_view, r_min, respawn_spread, expansion_rate, kepler_k;
    const D velocity_scale, velocity_span, noise_amplitude, source_depth;
    const bool fixed_threshold;
    const bool noise_free;
    const bool expands;
    const int weight_power;
};

// As advance_particles_lanes, a chunk of particles at a time: the lanes for the chunk's blocks,
// then its sums in particle order.
template <class L>
void advance_particles_observed_lanes(ObservedKernelArgs& a) {
    using F = typename L::F;
    constexpr int w = L::width;
    constexpr int blocks = 4;
    static_assert(observed_chunk % (w * blocks) == 0);
    const StepKernelArgs& s = a.step;
    const StepBlock<L> block(s);
    const ObservedBlock<L> observed(a);
    typename StepBlock<L>::Turned turned[blocks];
    ObservedChunk chunk;
    int chunk_first = 1;
    // The rest of the step for the block from particle `first`, turned already.
    const auto finish = [&](int first, const typename StepBlock<L>::Turned& t) {
        const F radius_before = L::load_f(s.radius + first);
        F radius_after;
        if (!block.place(first, radius_before, t, radius_after)) {
            advance_orbits_plain(s, first, first + w);
            radius_after = L::load_f(s.radius + first);
        }
        if (!observed.observe_velocities_and_settle(first, radius_before, radius_after))
            observe_velocities_and_settle_plain(a, first, first + w);
        if (!observed.observe_delays(first, chunk, first - chunk_first))
            observe_delays_plain(a, first, first + w, chunk_first, chunk);
    };
    const int end = s.count + 1;
    int k = 1;
    while (k < end) {
        chunk_first = k;
        const int chunk_end = k + observed_chunk < end ? k + observed_chunk : end;
        for (; k + w * blocks <= chunk_end; k += w * blocks) {
            for (int b = 0; b < blocks; ++b)
                block.turn(k + b * w, turned[b]);
            for (int b = 0; b < blocks; ++b)
                finish(k + b * w, turned[b]);
        }
        for (; k + w <= chunk_end; k += w) {
            block.turn(k, turned[0]);
            finish(k, turned[0]);
        }
        if (k < chunk_end) {  // the last few particles
            advance_orbits_plain(s, k, chunk_end);
            observe_velocities_and_settle_plain(a, k, chunk_end);
            observe_delays_plain(a, k, chunk_end, chunk_first, chunk);
            k = chunk_end;
        }
        add_observations_in_order(a, chunk_first, chunk_end, chunk);
    }
}

template <class L>
void illumination_weights_lanes(const float* dist, double* weight, int n, int power) {
    for (int i = 0; i + L::width <= n; i += L::width)
        L::store_d(weight + i, ObservedBlock<L>::weight(L::load(dist + i), power));
}
