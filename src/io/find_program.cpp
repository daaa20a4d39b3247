/*
 * Searches the folders of PATH in order, as a shell does, for the first regular file of that name
 * this process may execute, and returns it made absolute, or as found if that fails.
 */
#include "io/find_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace discsim {

std::optional<std::string> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    const std::string dirs = path;
    std::size_t start = 0;
    // Empty entries stand for the current folder: PATH "/usr/bin::/bin" tries /usr/bin, . and
    // /bin, and a trailing colon adds a last "." because start then equals the size.
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            std::error_code ec;
            const auto absolute = std::filesystem::absolute(candidate, ec);
            return ec ? candidate.string() : absolute.string();
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace discsim
