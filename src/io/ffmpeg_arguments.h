// The command line that has ffmpeg encode the run's frames, sent raw on its stdin, into a movie.
#pragma once

#include <string>
#include <vector>

#include "io/movie_settings.h"

namespace discsim {

// ffmpeg's arguments after the program name: raw surface frames of surface_width x
// surface_height at `fps` from stdin, encoded for the container into the file `write_path`
// (overwritten; read as a file name even when it holds a colon), quiet but for errors.
std::vector<std::string> ffmpeg_arguments(MovieContainer container, unsigned fps,
                                          const std::string& write_path);

}  // namespace discsim
