// Whether two surfaces agree under the particles' new and previous positions, for the tests that
// run the plain and the fast step side by side.
#pragma once

#include "model/disc_parameters.h"
#include "model/particle_set.h"
#include "render/frame_drawing.h"
#include "render/plot_pixel.h"
#include "render/surface.h"

namespace discsim {

// The pixels this step's plots ended on, and the previous step's: where a wrong colour shows
// before a later erase could hide it. Checked every step; the whole surface every 100 steps.
inline bool same_touched_pixels(const ParticleSet& p, const DiscParameters& params,
                                const Surface& a, const Surface& b) {
    for (int k = 1; k <= p.count; ++k) {
        for (const WindowPoint w :
             {map_to_window(p.screen_x[k], p.screen_y[k], params.centre_x, params.centre_y),
              map_to_window(p.prev_screen_x[k], p.prev_screen_y[k], params.centre_x,
                            params.centre_y)}) {
            int col = 0;
            int row = 0;
            if (pixel_index(w.x, surface_width, col) && pixel_index(w.y, surface_height, row) &&
                a.pixel(col, row) != b.pixel(col, row)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace discsim
