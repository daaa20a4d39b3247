#include "io/put_in_place.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace discsim {

namespace {

std::string reason(int error_number) {
    return std::strerror(error_number);
}

// An error that says the file system has no such call, rather than that the call failed.
bool unsupported(int error_number) {
    return error_number == EINVAL || error_number == ENOSYS || error_number == EOPNOTSUPP;
}

// rename without replacing what appeared at `to` meanwhile, where the file system can tell.
int rename_new(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!unsupported(errno)) return -1;
    return ::rename(from.c_str(), to.c_str());
}

int exchange(const std::string& a, const std::string& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

// Removes a file, or a folder with everything in it, without following symlinks.
void remove_old(const std::string& path, bool folder) {
    if (folder) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    } else {
        ::unlink(path.c_str());
    }
}

}  // namespace

Placements::~Placements() {
    for (const auto& spare : spare_folders_)
        ::rmdir(spare.c_str());
}

std::string Placements::aside_of(const Placement& p) {
    const std::filesystem::path staged(p.staged);
    std::string spare = (staged.parent_path() / "replaced-XXXXXX").string();
    if (::mkdtemp(spare.data()) == nullptr) return {};
    spare_folders_.push_back(spare);
    return (std::filesystem::path(spare) / staged.filename()).string();
}

// Without an exchange: the old target goes aside first (a file by a second link, so that its
// name never goes missing), then the new one takes its place.
std::string Placements::move_aside(const Placement& p) {
    Done d{p, How::moved_aside, p.withdrawn ? p.staged : aside_of(p)};
    if (d.aside.empty()) return reason(errno);
    const bool linked = !p.folder && !p.withdrawn && ::link(p.target.c_str(), d.aside.c_str()) == 0;
    if (!linked && ::rename(p.target.c_str(), d.aside.c_str()) != 0) return reason(errno);
    if (!p.withdrawn && ::rename(p.staged.c_str(), p.target.c_str()) != 0) {
        const std::string problem = reason(errno);
        if (linked) {
            ::unlink(d.aside.c_str());
        } else {
            ::rename(d.aside.c_str(), p.target.c_str());
        }
        return problem;
    }
    done_.push_back(std::move(d));
    return {};
}

std::string Placements::place(const Placement& p) {
    struct stat info {};
    const bool exists = ::lstat(p.target.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return reason(errno);
    if (exists && (p.folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)))
        return p.folder ? "it is no longer a folder" : "it is no longer a regular file";
    if (p.withdrawn) return exists ? move_aside(p) : std::string();
    if (!exists) {
        if (rename_new(p.staged, p.target) == 0) {
            done_.push_back({p, How::created, {}});
            return {};
        }
        // Made meanwhile, by another program: replaced like any old one.
        if (errno != EEXIST) return reason(errno);
    }
    if (exchange(p.staged, p.target) == 0) {
        done_.push_back({p, How::exchanged, {}});
        return {};
    }
    if (!unsupported(errno)) return reason(errno);
    return move_aside(p);
}

std::string Placements::undo() {
    std::string problem;
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
        const Placement& p = it->p;
        bool undone = false;
        switch (it->how) {
            case How::created:
                undone = ::rename(p.target.c_str(), p.staged.c_str()) == 0;
                break;
            case How::exchanged:
                undone = exchange(p.staged, p.target) == 0;
                break;
            case How::moved_aside:
                // The new one back into the staging folder first: a folder cannot be renamed
                // over a folder that holds anything.
                undone = (p.withdrawn || ::rename(p.target.c_str(), p.staged.c_str()) == 0) &&
                         ::rename(it->aside.c_str(), p.target.c_str()) == 0;
                break;
        }
        if (!undone && problem.empty())
            problem = "cannot put back " + p.name + ": " + reason(errno);
    }
    done_.clear();
    return problem;
}

void Placements::finish() {
    for (const Done& d : done_) {
        if (d.how == How::exchanged) remove_old(d.p.staged, d.p.folder);
        if (d.how == How::moved_aside) remove_old(d.aside, d.p.folder);
    }
    done_.clear();
}

FolderLocks::~FolderLocks() {
    for (const int fd : fds_)
        ::close(fd);
}

void FolderLocks::lock(std::vector<std::string> folders) {
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const auto& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        fds_.push_back(fd);
    }
}

void commit_step_hook(int step) {
    static const char* const setting = std::getenv("DISCSIM_TEST_STOP_AT_RENAME");
    if (setting == nullptr) return;
    char* end = nullptr;
    const long wanted = std::strtol(setting, &end, 10);
    if (wanted != step) return;
    if (std::strcmp(end, ":stop") == 0) {
        ::raise(SIGSTOP);
    } else {
        ::raise(SIGKILL);
    }
}

}  // namespace discsim
