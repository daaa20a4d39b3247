// The window's drawing surface: 1280 x 768 pixels of one 32-bit word 0xAARRGGBB each.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace discsim {

inline constexpr int surface_width = 1280;
inline constexpr int surface_height = 768;
inline constexpr std::uint32_t opening_colour = 0xFF000000u;

// One page, no second buffer: every plot goes straight to the image the window shows. Each
// pixel is written with one aligned 32-bit store, so a presentation thread reading at any time
// never sees a half-written pixel; no lock is taken per plot.
class Surface {
  public:
    // Every pixel 0xFF000000, as the window is when it opens.
    Surface();

    // The colour word at column x, row y, exactly as last plotted.
    std::uint32_t pixel(int x, int y) const {
        return std::atomic_ref<const std::uint32_t>(pixels_[index(x, y)])
            .load(std::memory_order_relaxed);
    }

    // Stores the colour unchanged; the caller has checked the bounds.
    void store(int x, int y, std::uint32_t colour) {
        std::atomic_ref<std::uint32_t>(pixels_[index(x, y)])
            .store(colour, std::memory_order_relaxed);
    }

    // Copies one row of pixels into dst (surface_width words) with whole-word reads.
    void copy_row(int y, std::uint32_t* dst) const;

    // Copies one row as pictures store it: 3 bytes a pixel, red, green and blue (bits 16-23, 8-15
    // and 0-7 of the word), surface_width pixels into rgb.
    void copy_row_rgb(int y, std::uint8_t* rgb) const;

    // Sets every pixel back to the opening colour (for tests and tools; the program never clears).
    void fill(std::uint32_t colour);

    std::uint32_t* data() { return pixels_.get(); }
    const std::uint32_t* data() const { return pixels_.get(); }

  private:
    static std::size_t index(int x, int y) {
        return static_cast<std::size_t>(y) * surface_width + static_cast<std::size_t>(x);
    }
    std::unique_ptr<std::uint32_t[]> pixels_;
};

}  // namespace discsim
