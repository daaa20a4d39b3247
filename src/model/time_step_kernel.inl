// The step in vector lanes, block by block of Lanes::width particles, bit-identical to the plain
// advance_particles. Included inside an anonymous namespace by each vector_kernels_<set>.cpp after
// its Lanes. Every function here mirrors the plain per-particle function of particle_step.h whose
// name it carries before _lanes, with the same formulas in the same order on the same stored
// floats: the lane arithmetic (add, subtract, multiply, divide, square root, conversions) is
// IEEE-exact like the scalar one, and contraction into multiply-adds is off for these files as for
// every other. What is not exact alike, the sine and cosine, is guarded (float_rounding_guard.inl);
// a block that the guard rejects is redone by the plain formulas.
//
// Within one particle the orbit part (phase to drift) takes no deviate and the radius part
// (threshold to angular speed) takes them in particle order, so running the orbit parts of a few
// blocks before their radius parts changes nothing.

// A block's phase turned, kept aside until the rest of its orbit step: nothing is stored before
// the guard has passed, so that a block it rejects can still be redone by the plain formulas from
// the arrays as they were.
template <class L>
struct TurnedLanes {
    typename L::F phase;
    typename L::D sin, cos;  // of the turned phase, for place_on_orbit_lanes
    bool in_lanes;  // false: the phase needs a wrap the lanes cannot do, or lies out of range
};

// turn_phase for particles k..k+width-1, and the sine and cosine that place_on_orbit takes of the
// turned phase (computed here, so that the calls for a few blocks overlap).
template <class L>
void turn_phase_lanes(const StepKernelArgs& a, int k, TurnedLanes<L>& t) {
    using D = typename L::D;
    using F = typename L::F;
    // phase + speed in double, rounded to float, is the float sum itself: double carries more
    // than twice float's precision (53 >= 2 * 24 + 2), so the double rounding changes nothing.
    F phase = L::add_f(L::load_f(a.phase + k), L::load_f(a.angular_speed + k));
    D p = L::widen(phase);
    t.in_lanes = true;
    // About one block in fifty has a particle completing a turn.
    const D turn = L::splat(full_turn);
    if (L::ge(p, turn) != 0) {
        if (!L::wraps_in_lanes) {
            t.in_lanes = false;
            return;
        }
        p = L::wrap_phase(p, turn);
        phase = L::narrow(p);
    }
    // Below a full turn now. A NaN, or a phase below -2^40 (which only a negative speed can
    // reach), goes to the plain formulas: SLEEF's accuracy is stated up to 1e14.
    t.in_lanes = L::gt(p, L::splat(-max_lane_phase)) == L::all;
    t.phase = phase;
    L::sincos(p, t.sin, t.cos);
}

// The stored floats of a placed block that the source distance reads.
template <class L>
struct PlacedLanes {
    typename L::F sky_x, sky_y, height;
};

// place_on_orbit for particles k..k+width-1 at radius r, storing the turned phase too; false (and
// nothing stored) when a rounding is not provably the plain one.
template <class L>
bool place_on_orbit_lanes(const StepKernelArgs& a, int k, typename L::D r, const TurnedLanes<L>& t,
                          PlacedLanes<L>& placed) {
    using D = typename L::D;
    using F = typename L::F;
    if (!t.in_lanes) return false;
    const D sr = L::mul(t.sin, r);
    const D sin_incl = L::load(a.sin_incl + k);
    const D h = L::mul(sr, sin_incl);
    const D ox = L::mul(t.cos, r);
    const D oy = L::mul(sr, L::load(a.cos_incl + k));
    // A flat disc's zero heights are looked at only where the products' own check fails.
    const unsigned height_alike = rounds_alike(h);
    const unsigned orbit_alike = rounds_alike(ox) & rounds_alike(oy);
    if ((height_alike & orbit_alike) != L::all &&
        ((height_alike | flat_height_alike<L>(h, sin_incl, L::widen(t.phase))) & orbit_alike) !=
            L::all)
        return false;

    L::store_f(a.phase + k, t.phase);
    const F height = L::narrow(h);
    const F orbit_x = L::narrow(ox);
    const F orbit_y = L::narrow(oy);
    L::store_f(a.height + k, height);
    L::store_f(a.orbit_x + k, orbit_x);
    L::store_f(a.orbit_y + k, orbit_y);

    const D stored_ox = L::widen(orbit_x);
    const D stored_oy = L::widen(orbit_y);
    const D cn = L::load(a.cos_node + k);
    const D sn = L::load(a.sin_node + k);
    const F sky_x = L::narrow(L::sub(L::mul(cn, stored_ox), L::mul(sn, stored_oy)));
    const F sky_y = L::narrow(L::add(L::mul(sn, stored_ox), L::mul(cn, stored_oy)));
    L::store_f(a.sky_x + k, sky_x);
    L::store_f(a.sky_y + k, sky_y);
    L::store_f(a.screen_x + k, sky_x);
    L::store(a.screen_y + k, L::add(L::mul(L::splat(a.values.cos_view), L::widen(sky_y)),
                                    L::mul(L::splat(a.values.sin_view), L::widen(height))));
    placed = PlacedLanes<L>{sky_x, sky_y, height};
    return true;
}

// measure_source_distance for particles k..k+width-1.
template <class L>
void measure_source_distance_lanes(const StepKernelArgs& a, int k, const PlacedLanes<L>& placed) {
    using D = typename L::D;
    const D dx = L::sub(L::widen(placed.sky_x), L::splat(a.values.source_x));
    const D dy = L::sub(L::widen(placed.sky_y), L::splat(a.values.source_y));
    const D dz = L::sub(L::widen(placed.height), L::splat(a.values.source_height));
    const D sum = L::add(L::add(L::add(L::mul(dx, dx), L::mul(dy, dy)), L::mul(dz, dz)),
                         L::splat(a.values.softening_sq));
    L::store(a.source_dist + k, L::sqrt(sum));
}

// drift_inward for particles k..k+width-1 from radius r; returns the stored radii.
template <class L>
typename L::F drift_inward_lanes(const StepKernelArgs& a, int k, typename L::D r) {
    const typename L::D speed = L::load(a.angular_speed + k);
    const typename L::F radius =
        L::narrow(L::sub(r, L::mul(L::mul(speed, r), L::splat(a.values.drift_rate))));
    L::store_f(a.radius + k, radius);
    return radius;
}

// respawn_below_threshold for particles k..k+width-1, whose radii are r: true, with the threshold
// deviates taken, when no particle respawns; false (and nothing taken) when one does, which takes
// a second deviate and so shifts every later one, or when the deviates to read run past the
// generator's current block. With no spread (fixed_threshold), (u - 0.5) * r_min * 0 + r_min
// compares like r_min itself for every deviate (the product is a signed zero while r_min is
// finite): the deviates are still taken, but need not be read.
template <class L>
bool respawn_below_threshold_lanes(const StepKernelArgs& a, typename L::D r, bool fixed_threshold) {
    using D = typename L::D;
    const int next = *a.next_word;
    const bool in_block = next <= mt_block_words - L::width;
    if (!in_block && !fixed_threshold) return false;
    const D r_min = L::splat(a.values.r_min);
    D threshold = r_min;
    if (!fixed_threshold) {
        const D u = L::deviates(a.words + next);
        threshold = L::add(
            L::mul(L::mul(L::sub(u, L::splat(0.5)), r_min), L::splat(a.values.respawn_spread)),
            r_min);
    }
    // A NaN radius fails the comparison, so it is respawned.
    if (L::ge(r, threshold) != L::all) return false;
    if (in_block) {
        *a.next_word = next + L::width;
    } else {
        // The deviates, unread, run over into the next block: the rest of this one, then the
        // first few of a fresh one.
        next_block(*a.stream);
        *a.next_word = L::width - (mt_block_words - next);
    }
    return true;
}

// expand_radius for particles k..k+width-1 (called only when the rate is above zero); returns
// the stored radii.
template <class L>
typename L::F expand_radius_lanes(const StepKernelArgs& a, int k, typename L::D r) {
    using D = typename L::D;
    const D rate = L::splat(a.values.expansion_rate);
    const D grown = L::add(L::div(L::mul(rate, r), L::splat(1000.0)), L::splat(1.0));
    const typename L::F radius = L::narrow(L::mul(grown, r));
    L::store_f(a.radius + k, radius);
    return radius;
}

// set_angular_speed for particles k..k+width-1, whose radii were radius_before at the start of
// the step: kepler_k / (sqrt(r) * r) gives back the same speed for the same radius bits, so only
// a block where some radius changed needs it (a division and a root per lane).
template <class L>
void set_angular_speed_lanes(const StepKernelArgs& a, int k, typename L::F radius,
                             typename L::F radius_before) {
    if (L::same_bits(radius, radius_before) == L::all) return;
    const typename L::D r = L::widen(radius);
    L::store(a.angular_speed + k, L::div(L::splat(a.values.kepler_k), L::mul(L::sqrt(r), r)));
}

// settle_radius for particles k..k+width-1, whose radii are radius after the drift; false (and
// nothing taken or stored) where respawn_below_threshold_lanes refuses the block.
template <class L>
bool settle_radius_lanes(const StepKernelArgs& a, int k, typename L::F radius,
                         typename L::F radius_before, bool fixed_threshold) {
    if (!respawn_below_threshold_lanes<L>(a, L::widen(radius), fixed_threshold)) return false;
    if (a.values.expansion_rate > 0.0) radius = expand_radius_lanes<L>(a, k, L::widen(radius));
    set_angular_speed_lanes<L>(a, k, radius, radius_before);
    return true;
}

// advance_particles in lanes. Sine and cosine for a few blocks first, then the rest of those
// blocks: the calls into SLEEF are independent of one another and overlap, where one call per
// block would wait for the last. Returns how many times a block's orbit or radius part went to
// the plain formulas.
template <class L>
int advance_particles_lanes(const StepKernelArgs& args) {
    using F = typename L::F;
    using D = typename L::D;
    constexpr int w = L::width;
    constexpr int blocks = 4;  // per pass: 32 particles with AVX-512
    // A copy that the compiler may keep in registers: the lane stores may alias anything, the
    // arguments included, but not a local whose address is never taken outside.
    const StepKernelArgs a = args;
    const bool fixed_threshold =
        a.values.respawn_spread == 0.0 && a.values.r_min - a.values.r_min == 0.0;
    TurnedLanes<L> turned[blocks];
    int handed_over = 0;
    // The rest of the step for the block from particle k, turned already.
    const auto finish = [&](int k, const TurnedLanes<L>& t) {
        const F radius_before = L::load_f(a.radius + k);
        const D r = L::widen(radius_before);
        F radius;
        PlacedLanes<L> placed;
        if (place_on_orbit_lanes<L>(a, k, r, t, placed)) {
            measure_source_distance_lanes<L>(a, k, placed);
            radius = drift_inward_lanes<L>(a, k, r);
        } else {
            advance_orbits_plain(args, k, k + w);
            radius = L::load_f(a.radius + k);
            ++handed_over;
        }
        if (!settle_radius_lanes<L>(a, k, radius, radius_before, fixed_threshold)) {
            settle_radii_plain(args, k, k + w);
            ++handed_over;
        }
    };
    const int end = a.count + 1;
    int k = 1;
    for (; k + w * blocks <= end; k += w * blocks) {
        for (int b = 0; b < blocks; ++b)
            turn_phase_lanes<L>(a, k + b * w, turned[b]);
        for (int b = 0; b < blocks; ++b)
            finish(k + b * w, turned[b]);
    }
    for (; k + w <= end; k += w) {  // the blocks left over from the passes
        turn_phase_lanes<L>(a, k, turned[0]);
        finish(k, turned[0]);
    }
    if (k < end) {
        advance_orbits_plain(args, k, end);
        settle_radii_plain(args, k, end);
    }
    return handed_over;
}

// The threshold deviates of one block, as respawn_below_threshold_lanes reads them.
template <class L>
int deviates_lanes(const std::uint32_t* words, double* out) {
    const typename L::D u = L::deviates(words);
    __builtin_memcpy(out, &u, sizeof u);
    return L::width;
}

// a * b + c lane-wise, as the step's formulas multiply and add.
template <class L>
double multiply_add_lanes(double x, double y, double z) {
    return L::first(L::add(L::mul(L::splat(x), L::splat(y)), L::splat(z)));
}
