/*
 * Checks that plot_pixel turns a float position into one pixel of a Surface or none, rounding
 * halves away from zero and dropping positions that are off the surface, not finite or too large
 * for an int, and that it stores the colour word as given. plotted_at plots on a shared surface
 * refilled with opening_colour and scans for the one pixel that differs. Further tests cover
 * copy_row_rgb's byte order and map_to_window's float rounding ahead of pixel_index.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "render/frame_drawing.h"
#include "render/plot_pixel.h"

namespace discsim {
namespace {

// Its low three bytes come back as 0x12, 0x34, 0x56 in the row copy test, and plotted_at can only
// find the plot if it differs from opening_colour.
constexpr std::uint32_t probe = 0xFF123456u;

// Plots once on a fresh surface; returns the one pixel that changed, or nothing.
std::optional<std::pair<int, int>> plotted_at(float x, float y) {
    // Made once and kept across calls; the fill below clears the last case's pixel, without which
    // that pixel would be found again as a second change.
    static auto surface = std::make_unique<Surface>();
    surface->fill(opening_colour);
    plot_pixel(*surface, x, y, probe);
    std::optional<std::pair<int, int>> hit;
    for (int row = 0; row < surface_height; ++row) {
        for (int col = 0; col < surface_width; ++col) {
            if (surface->pixel(col, row) != opening_colour) {
                // A second changed pixel fails here, and the later one is kept as the hit.
                EXPECT_FALSE(hit) << "more than one pixel changed";
                hit = std::make_pair(col, row);
            }
        }
    }
    return hit;
}

TEST(PlotPixel, RoundsHalvesAwayFromZeroAndDropsWhatFallsOutside) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x, y;
        bool drawn;
        int col, row;
    };
    // The cases imply a 1280 by 768 surface: 639.5 goes to column 640 and -0.4 to 0, while -0.5
    // rounds to -1 and 1279.5 to 1280, both outside; NaN, infinities and 3.0e9 are dropped rather
    // than wrapped.
    const Case cases[] = {
        {639.5f, 10.0f, true, 640, 10},    {-0.4f, 10.0f, true, 0, 10},
        {-0.5f, 10.0f, false, 0, 0},       {1279.5f, 10.0f, false, 0, 0},
        {1279.49f, 10.0f, true, 1279, 10}, {10.0f, 767.5f, false, 0, 0},
        {10.0f, 767.49f, true, 10, 767},   {10.0f, -0.49f, true, 10, 0},
        {0.49999997f, 0.5f, true, 0, 1},   {nan, 10.0f, false, 0, 0},
        {10.0f, nan, false, 0, 0},         {inf, 10.0f, false, 0, 0},
        {-inf, 10.0f, false, 0, 0},        {3.0e9f, 10.0f, false, 0, 0},
        {-3.0e9f, 10.0f, false, 0, 0},     {10.0f, 1.0e30f, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto hit = plotted_at(c.x, c.y);
        EXPECT_EQ(hit.has_value(), c.drawn) << c.x << ", " << c.y;
        if (hit && c.drawn) {
            EXPECT_EQ(*hit, std::make_pair(c.col, c.row)) << c.x << ", " << c.y;
        }
    }
}

TEST(PlotPixel, StoresTheColourWordUnchanged) {
    auto surface = std::make_unique<Surface>();
    EXPECT_EQ(surface->pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(surface->pixel(1279, 767), 0xFF000000u);
    plot_pixel(*surface, 5.0f, 6.0f, particle_colour);
    EXPECT_EQ(surface->pixel(5, 6), 0xFFFF0000u);
    plot_pixel(*surface, 5.0f, 6.0f, 0x12345678u);  // the top byte is kept as plotted
    EXPECT_EQ(surface->pixel(5, 6), 0x12345678u);
}

TEST(Surface, ARowCopiesAsRedGreenBlueBytes) {
    auto surface = std::make_unique<Surface>();
    surface->store(0, 7, probe);
    surface->store(surface_width - 1, 7, 0x00ABCDEFu);  // the top byte is not a colour
    surface->store(3, 8, 0xFFFFFFFFu);                  // the next row stays out
    std::vector<std::uint8_t> rgb(3 * surface_width, 0x77);
    // The 0x77 filling shows which bytes were written: the zero count below proves the whole row
    // was overwritten, with unstored pixels read as zero.
    surface->copy_row_rgb(7, rgb.data());
    EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 6),
              (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(rgb.end() - 3, rgb.end()),
              (std::vector<std::uint8_t>{0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 0), 3 * surface_width - 6);
}

TEST(WindowMapping, SinglePrecisionRoundingComesBeforePixelRounding) {
    // 640 + 0.49999997 = 640.49999997 rounds to the float 640.5 and so to column 641.
    const WindowPoint w = map_to_window(0.49999997f, 0.0f, 640, 384);
    EXPECT_EQ(w.x, 640.5f);
    int col = 0;
    // pixel_index returns whether the coordinate lands on the surface and gives the column through
    // col.
    ASSERT_TRUE(pixel_index(w.x, surface_width, col));
    EXPECT_EQ(col, 641);
}

TEST(WindowMapping, PositiveScreenYIsDrawnAboveTheCentre) {
    // With the centre at 640, 384, x is added (640 - 12 = 628) and y subtracted (384 - 20 = 364),
    // since rows count downward.
    const WindowPoint w = map_to_window(-12.0f, 20.0f, 640, 384);
    EXPECT_EQ(w.x, 628.0f);
    EXPECT_EQ(w.y, 364.0f);
}

}  // namespace
}  // namespace discsim
