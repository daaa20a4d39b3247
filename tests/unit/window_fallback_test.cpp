// A window system that takes only full-screen windows (as some console drivers do): asked for a
// window, the program opens full screen instead of running unseen. Its own program, since a
// process opens its window once; SDL_CreateWindow is replaced here by one that refuses windows.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "display/window.h"
#include "render/plot_pixel.h"

namespace {

// The flags of every window asked for, in order.
std::vector<Uint32> asked;

}  // namespace

// Found before SDL's own, as the program's symbol: refuses any window that is not full screen and
// hands the rest to SDL.
extern "C" SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h,
                                        Uint32 flags) {
    asked.push_back(flags);
    if ((flags & SDL_WINDOW_FULLSCREEN) == 0) {
        SDL_SetError("this display takes full-screen windows only");
        return nullptr;
    }
    using Create = SDL_Window* (*)(const char*, int, int, int, int, Uint32);
    const auto sdl_create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "SDL_CreateWindow"));
    return sdl_create == nullptr ? nullptr : sdl_create(title, x, y, w, h, flags);
}

namespace discsim {
namespace {

TEST(WindowFallback, AWindowRefusedOpensFullScreenInstead) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(open_window(surface_width, surface_height, 24, 1, false, 0), 0);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0] & SDL_WINDOW_FULLSCREEN, 0u) << "a window first, as asked";
    EXPECT_NE(asked[1] & SDL_WINDOW_FULLSCREEN, 0u) << "then full screen";
    close_window();
}

}  // namespace
}  // namespace discsim
