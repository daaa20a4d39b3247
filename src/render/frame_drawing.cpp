/*
 * Draws the two 2 x 2 markers and the whole frame. draw_frame runs draw_particle over particles
 * 1..count, then draws the source marker and then the centre marker, so the markers overwrite
 * particle pixels. Each marker coordinate is rounded once to float before plot_pixel.
 */
#include "render/frame_drawing.h"

namespace discsim {

void draw_centre_marker(Surface& surface, const DiscParameters& params) {
    const auto x0 = static_cast<float>(params.centre_x);
    const auto x1 = static_cast<float>(params.centre_x + 1);
    // The rows are flipped against the window height; with centre (512, 384) the four pixels are
    // (512, 384), (512, 385), (513, 384) and (513, 385).
    const auto y0 = static_cast<float>(surface_height - params.centre_y);
    const auto y1 = static_cast<float>(surface_height + 1 - params.centre_y);
    plot_pixel(surface, x0, y0, centre_marker_colour);
    plot_pixel(surface, x0, y1, centre_marker_colour);
    plot_pixel(surface, x1, y0, centre_marker_colour);
    plot_pixel(surface, x1, y1, centre_marker_colour);
}

void draw_source_marker(Surface& surface, const DiscParameters& params, const StepConstants& c) {
    // The source's y is seen through the view tilt as cos_view * source_y. Both coordinates are
    // formed in double and rounded to float once.
    const auto col = static_cast<float>(params.centre_x + static_cast<double>(c.source.source_x));
    const auto row = static_cast<float>(static_cast<double>(surface_height) - params.centre_y -
                                        static_cast<double>(c.view.cos_view) * c.source.source_y);
    // One is added to the float already rounded, so the second column and row lie exactly one
    // pixel from the first.
    const auto col1 = static_cast<float>(static_cast<double>(col) + 1.0);
    const auto row1 = static_cast<float>(static_cast<double>(row) + 1.0);
    plot_pixel(surface, col, row, source_marker_colour);
    plot_pixel(surface, col, row1, source_marker_colour);
    plot_pixel(surface, col1, row, source_marker_colour);
    plot_pixel(surface, col1, row1, source_marker_colour);
}

void draw_frame(Surface& surface, ParticleSet& p, const DiscParameters& params,
                const StepConstants& c) {
    // The centre stays int32, which is the type map_to_window takes.
    const std::int32_t cx = params.centre_x;
    const std::int32_t cy = params.centre_y;
    for (int i = 1; i <= p.count; ++i)
        draw_particle(surface, p, i, cx, cy);
    draw_source_marker(surface, params, c);
    draw_centre_marker(surface, params);
}

}  // namespace discsim
