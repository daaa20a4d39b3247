// What a movie of the run is made of: its container, chosen by the file's extension, and which
// steps give its frames at what rate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace discsim {

enum class MovieContainer { mp4, webm, gif };

inline constexpr std::uint64_t default_movie_every = 10;  // steps between frames
inline constexpr unsigned default_movie_fps = 30;
inline constexpr unsigned max_movie_fps = 120;
// GIF frame delays are whole hundredths of a second, and browsers slow down any shorter than two.
inline constexpr unsigned max_gif_fps = 50;

// The container a file name asks for by its extension (.mp4, .webm or .gif, in any case), or
// nothing.
std::optional<MovieContainer> movie_container(const std::string& path);

// Whether the run's movie takes a frame at `step` of `steps`: the picture before the first step
// (step 0), after every `every` steps, and after the last step.
inline bool movie_frame_due(std::uint64_t step, std::uint64_t every, std::uint64_t steps) {
    return step % every == 0 || step == steps;
}

}  // namespace discsim
