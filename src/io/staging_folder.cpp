#include "io/staging_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace discsim {

std::optional<std::string> make_staging_folder(const std::string& parent, int& lock_fd) {
    std::string name =
        parent + "/" + std::string(staging_prefix) + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) return std::nullopt;
    lock_fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock_fd < 0 || ::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error_number = errno;
        if (lock_fd >= 0) ::close(lock_fd);
        lock_fd = -1;
        ::rmdir(name.c_str());
        errno = error_number;
        return std::nullopt;
    }
    return name;
}

std::optional<long> staging_owner(std::string_view name) {
    if (name.substr(0, staging_prefix.size()) != staging_prefix) return std::nullopt;
    name.remove_prefix(staging_prefix.size());
    const std::size_t dash = name.find('-');
    // The process id in decimal, then mkdtemp's six letters and digits.
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || name.size() != dash + 7)
        return std::nullopt;
    long pid = 0;
    for (const char c : name.substr(0, dash)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    for (const char c : name.substr(dash + 1)) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return pid > 0 ? std::optional<long>(pid) : std::nullopt;
}

namespace {

// True when the staging folder at path is a killed run's: a folder of this user's, its process
// gone and its lock free. lock_fd then holds the lock, so that no other run removes it at once.
bool left_behind(const std::string& path, long pid, int& lock_fd) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
        return false;
    // A process of another pid namespace may share the folder: its lock tells it lives.
    lock_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock_fd >= 0 && ::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (lock_fd >= 0) ::close(lock_fd);
    lock_fd = -1;
    return false;
}

}  // namespace

void clear_leftovers(const std::string& parent) {
    std::vector<std::pair<std::string, long>> found;
    if (DIR* d = ::opendir(parent.c_str())) {
        while (const dirent* entry = ::readdir(d)) {
            if (const auto pid = staging_owner(entry->d_name))
                found.emplace_back(parent + "/" + entry->d_name, *pid);
        }
        ::closedir(d);
    }
    for (const auto& [path, pid] : found) {
        int lock_fd = -1;
        if (!left_behind(path, pid, lock_fd)) continue;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        ::close(lock_fd);
    }
}

}  // namespace discsim
