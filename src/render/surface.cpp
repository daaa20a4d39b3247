/*
 * Owns the 1280 x 768 word buffer and reaches it only through pixel and store, so bulk copies and
 * fills are made of relaxed atomic whole-word accesses.
 */
#include "render/surface.h"

namespace discsim {

Surface::Surface()
    : pixels_(new std::uint32_t[static_cast<std::size_t>(surface_width) * surface_height]) {
    fill(opening_colour);
}

void Surface::copy_row(int y, std::uint32_t* dst) const {
    for (int x = 0; x < surface_width; ++x)
        dst[x] = pixel(x, y);
}

void Surface::copy_row_rgb(int y, std::uint8_t* rgb) const {
    for (int x = 0; x < surface_width; ++x) {
        // 0xFF102030 gives 0x10, 0x20, 0x30; the top byte is dropped.
        const std::uint32_t w = pixel(x, y);
        *rgb++ = static_cast<std::uint8_t>((w >> 16) & 0xFFu);
        *rgb++ = static_cast<std::uint8_t>((w >> 8) & 0xFFu);
        *rgb++ = static_cast<std::uint8_t>(w & 0xFFu);
    }
}

void Surface::fill(std::uint32_t colour) {
    for (int y = 0; y < surface_height; ++y) {
        for (int x = 0; x < surface_width; ++x)
            store(x, y, colour);
    }
}

}  // namespace discsim
