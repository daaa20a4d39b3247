/*
 * Maps a file name's extension to the movie container it asks for.
 */
#include "io/movie_settings.h"

#include <cctype>

namespace discsim {

std::optional<MovieContainer> movie_container(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    // A dot before the last slash belongs to a folder, so "runs.v2/movie" has no extension;
    // "movie." gives an empty one and so also nothing.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "mp4") return MovieContainer::mp4;
    if (extension == "webm") return MovieContainer::webm;
    if (extension == "gif") return MovieContainer::gif;
    return {};
}

}  // namespace discsim
