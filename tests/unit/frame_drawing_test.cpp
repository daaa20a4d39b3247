/*
 * Checks what draw_frame leaves on the surface after each step: each particle's previous pixel is
 * erased and its new one plotted, particle by particle in index order, with a highlight colour for
 * particles closer than 60 units to the source, and the centre and source markers painted last
 * over everything. The SmallFrame fixture places particles by screen offset from the centre pixel
 * (640, 384), with y counted upwards, and calls draw_frame repeatedly on one surface, so each call
 * erases the positions the previous call stored. A final test runs start_disc and one
 * advance_particles step to check where the first erasures land.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "render/frame_drawing.h"
#include "render/start_up.h"

namespace discsim {
namespace {

// A few particles placed by hand on a fresh surface.
struct SmallFrame : ::testing::Test {
    // Particles are numbered from 1 to count, so index 0 is never set; every particle starts 100
    // units from the source, outside the highlight range.
    explicit SmallFrame(int n = 3) : particles(n) {
        for (int k = 1; k <= particles.count; ++k)
            particles.source_dist[k] = 100.0f;
    }
    // Sets where particle k is drawn in the next step, as an offset from the centre; dist defaults
    // to 100, so a particle placed without one gets the ordinary colour.
    void place(int k, float sx, float sy, float dist = 100.0f) {
        particles.screen_x[k] = sx;
        particles.screen_y[k] = sy;
        particles.source_dist[k] = dist;
    }
    void draw() { draw_frame(*surface, particles, params, constants); }
    // Converts an offset to a window pixel: x grows rightwards from column 640 and y upwards from
    // row 384, so offset (10, 50) is pixel (650, 334).
    std::uint32_t at_offset(int dx, int dy) const { return surface->pixel(640 + dx, 384 - dy); }

    DiscParameters params;
    // Declared after params, so it is derived from params once they are constructed; moving it
    // above params would read an unconstructed member.
    StepConstants constants = derive_step_constants(params);
    ParticleSet particles;
    std::unique_ptr<Surface> surface = std::make_unique<Surface>();
};

TEST_F(SmallFrame, HighlightIsStrictlyInsideSixtyUnits) {
    struct Case {
        float source_dist;
        std::uint32_t colour;
    };
    // Exactly 60 and the next float above it get the ordinary colour, while the float just below
    // 60 and 0 get the highlight, so the test is a strict less-than; NaN compares false and also
    // gets the ordinary colour.
    const Case cases[] = {
        {60.0f, particle_colour}, {std::nextafter(60.0f, 0.0f), highlight_colour},
        {0.0f, highlight_colour}, {std::nextafter(60.0f, 100.0f), particle_colour},
        {NAN, particle_colour},
    };
    // Each case moves particle 1 ten columns further right (10, 20, up to 50), so a case never
    // reads a pixel left over from the one before.
    int dx = 10;
    for (const Case& c : cases) {
        place(1, static_cast<float>(dx), 50.0f, c.source_dist);
        draw();
        EXPECT_EQ(at_offset(dx, 50), c.colour) << c.source_dist;
        dx += 10;
    }
}

TEST_F(SmallFrame, LaterParticlesWinAndLaterErasuresRemoveEarlierPlots) {
    // Step 1: particles 1 and 2 share a pixel; particle 3 elsewhere.
    place(1, 20.0f, 20.0f, 10.0f);  // white
    place(2, 20.0f, 20.0f);         // red, drawn after 1
    place(3, 30.0f, 30.0f);
    draw();
    // Both particles land on (660, 364); particle 2 is drawn later, so its ordinary colour covers
    // particle 1's highlight.
    EXPECT_EQ(at_offset(20, 20), particle_colour);

    // Step 2: particle 1 moves onto particle 3's old pixel before 3 erases it there.
    place(1, 30.0f, 30.0f);
    place(2, 40.0f, 40.0f);
    place(3, 50.0f, 50.0f);
    // Within this call, particle 1 erases (20, 20) and plots (30, 30), particle 2 erases (20, 20)
    // again and plots (40, 40), then particle 3 erases its old (30, 30), wiping particle 1's new
    // plot.
    draw();
    EXPECT_EQ(at_offset(30, 30), erase_colour) << "particle 1 is missing for one step";
    EXPECT_EQ(at_offset(20, 20), erase_colour);
    EXPECT_EQ(at_offset(40, 40), particle_colour);

    // Step 3: drawn again, particle 1 is back.
    draw();
    // Particle 3's previous pixel is now (50, 50), so nothing erases (30, 30) after particle 1
    // plots it.
    EXPECT_EQ(at_offset(30, 30), particle_colour);
}

TEST_F(SmallFrame, AParticleThatStaysOnItsPixelKeepsItsColour) {
    place(1, -15.0f, 7.0f, 30.0f);
    draw();
    // The second call erases the pixel and replots it in the same colour, and stores the plotted
    // position as the previous one.
    draw();
    EXPECT_EQ(at_offset(-15, 7), highlight_colour);
    EXPECT_EQ(particles.prev_screen_x[1], -15.0f);
    EXPECT_EQ(particles.prev_screen_y[1], 7.0f);
}

TEST_F(SmallFrame, MarkersLieOnTopOfEverythingDrawnInTheStep) {
    place(1, 0.0f, 0.0f);    // on the centre marker
    place(2, -70.0f, 0.0f);  // on the source marker
    place(3, -69.0f, -1.0f, 5.0f);
    // Particles 2 and 3 both fall inside the source marker's 2 by 2 block at columns 570 and 571,
    // rows 384 and 385, one of them highlighted, yet the marker colour wins.
    draw();
    for (int dx = 0; dx < 2; ++dx) {
        for (int dy = 0; dy < 2; ++dy) {
            EXPECT_EQ(surface->pixel(640 + dx, 384 + dy), centre_marker_colour);
            EXPECT_EQ(surface->pixel(570 + dx, 384 + dy), source_marker_colour);
        }
    }
}

TEST(Markers, TheCentreMarkerLiesOnTheSourceMarkerWhereTheyOverlapAndTheViewTiltsTheSource) {
    // Expected pixels worked out by hand: the centre marker covers columns 640-641, rows
    // 384-385; the source marker's top-left pixel is (640 + source_x, 384 - cos(tilt) * source_y)
    // with the source at -source_distance along its azimuth.
    struct Pixel {
        int x, y;
        std::uint32_t colour;
    };
    struct Case {
        const char* name;
        float source_distance, azimuth_deg, view_tilt_deg;
        std::vector<Pixel> pixels;
    };
    const std::uint32_t white = centre_marker_colour;
    const std::uint32_t cyan = source_marker_colour;
    const std::uint32_t black = erase_colour;
    // In the last case the source lies at (0, -70); cos 60° halves -70 to -35, so the marker's top
    // row is 384 + 35 = 419, and row 454, where an untilted view would put it, stays black.
    const Case cases[] = {
        {"source at the centre: only the centre marker shows",
         0.0f,
         0.0f,
         3.0f,
         {{640, 384, white},
          {641, 384, white},
          {640, 385, white},
          {641, 385, white},
          {639, 384, black},
          {642, 385, black}}},
        {"one column apart: the shared column is white",
         1.0f,
         0.0f,
         3.0f,
         {{639, 384, cyan},
          {639, 385, cyan},
          {640, 384, white},
          {640, 385, white},
          {641, 384, white},
          {641, 385, white}}},
        {"one row apart, straight on",
         1.0f,
         90.0f,
         0.0f,
         {{640, 385, white}, {640, 386, cyan}, {641, 386, cyan}, {640, 384, white}}},
        {"azimuth 90 seen 60 degrees from face-on: 35 rows below the centre",
         70.0f,
         90.0f,
         60.0f,
         {{640, 419, cyan},
          {641, 419, cyan},
          {640, 420, cyan},
          {641, 420, cyan},
          {640, 418, black},
          {640, 454, black}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscParameters params;
        params.source_distance = c.source_distance;
        params.source_azimuth_deg = c.azimuth_deg;
        params.view_tilt_deg = c.view_tilt_deg;
        // With no particles the frame holds only the two markers on the fresh surface.
        ParticleSet none(0);
        auto surface = std::make_unique<Surface>();
        draw_frame(*surface, none, params, derive_step_constants(params));
        for (const Pixel& px : c.pixels)
            EXPECT_EQ(surface->pixel(px.x, px.y), px.colour) << px.x << ", " << px.y;
    }
}

TEST(FirstStep, EveryErasureLandsOnTheCentreAndTheMarkerIsWholeAfterwards) {
    auto surface = std::make_unique<Surface>();
    auto state = std::make_unique<DiscState>();
    start_disc(*state, *surface, DiscParameters{}, 77u);
    // Before the first step the picture is the black window with the centre marker only.
    int lit = 0;
    for (int y = 0; y < surface_height; ++y) {
        for (int x = 0; x < surface_width; ++x)
            lit += surface->pixel(x, y) != opening_colour;
    }
    // The four lit pixels are the 2 by 2 centre marker.
    EXPECT_EQ(lit, 4);

    // Every particle's first erasure maps its zero start offsets onto the centre pixel.
    ParticleSet& p = state->particles;
    advance_particles(p, state->params, state->constants, state->stream);
    for (int k = 1; k <= p.count; ++k) {
        // prev_screen is what the first step erases; for every particle it still holds the zero
        // offset start_disc left, which maps to the centre pixel.
        const WindowPoint old = map_to_window(p.prev_screen_x[k], p.prev_screen_y[k], 640, 384);
        ASSERT_EQ(old.x, 640.0f);
        ASSERT_EQ(old.y, 384.0f);
    }
    // All those erasures hit pixel (640, 384) of the centre marker, but the markers are painted
    // after the particles, so all four marker pixels end up whole.
    draw_frame(*surface, p, state->params, state->constants);
    for (int dx = 0; dx < 2; ++dx) {
        for (int dy = 0; dy < 2; ++dy)
            EXPECT_EQ(surface->pixel(640 + dx, 384 + dy), centre_marker_colour);
    }
}

}  // namespace
}  // namespace discsim
