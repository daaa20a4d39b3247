#include "io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "io/cleanup_on_signal.h"

namespace discsim {

namespace {

namespace fs = std::filesystem;

std::string reason(int error_number) {
    return std::strerror(error_number);
}

// The path as an absolute one with every symlink that exists resolved, for telling whether two
// outputs name the same file.
std::string resolved_key(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return path;
    fs::path key = fs::weakly_canonical(absolute, ec);
    if (ec) key = absolute.lexically_normal();
    // "out/" and "out" are one folder: a trailing separator leaves an empty last name.
    if (key.has_relative_path() && key.filename().empty()) key = key.parent_path();
    return key.string();
}

// Follows a chain of symlinks whose last target does not exist yet; that target, or nothing when
// the chain is too long.
std::optional<std::string> dangling_target(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), link, sizeof link - 1);
        if (n < 0) return std::nullopt;
        link[n] = '\0';
        const fs::path next(link);
        current =
            next.is_absolute() ? next.string() : (fs::path(current).parent_path() / next).string();
    }
    return std::nullopt;
}

std::string parent_of(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// The permissions a new file gets, as open() with 0666 would give it.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

// --- OutputFile ---

OutputFile::~OutputFile() {
    discard();
}

ssize_t OutputFile::write_to(void* self, const char* data, std::size_t size) {
    auto& file = *static_cast<OutputFile*>(self);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(file.fd_, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (file.first_error_ == 0) file.first_error_ = n < 0 ? errno : EIO;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

std::FILE* OutputFile::stream() {
    if (stream_ == nullptr && fd_ >= 0) {
        cookie_io_functions_t io{};
        io.write = &OutputFile::write_to;
        stream_ = ::fopencookie(this, "w", io);
    }
    return stream_;
}

std::string OutputFile::write_failure() const {
    return "cannot write " + path_ + ": " + reason(first_error_ != 0 ? first_error_ : EIO);
}

// Flushes and, for a temporary, syncs; false with the reason when any write failed.
bool OutputFile::finish_writing(std::string& problem) {
    if (stream_ != nullptr) {
        const bool flushed = std::fflush(stream_) == 0;
        const bool clean = flushed && std::ferror(stream_) == 0 && first_error_ == 0;
        std::fclose(stream_);
        stream_ = nullptr;
        if (!clean) {
            problem = write_failure();
            return false;
        }
    }
    if (kind_ == Kind::replaced && fd_ >= 0) {
        // On disk before it replaces anything, so a crash cannot leave an empty file in its place.
        // The writer may have replaced the temporary by a file of its own: sync that one.
        const int fd = ::open(write_path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            problem = "cannot write " + path_ + ": " + reason(errno);
            return false;
        }
        const bool synced = ::fsync(fd) == 0;
        const int saved = errno;
        ::close(fd);
        if (!synced) {
            problem = "cannot write " + path_ + ": " + reason(saved);
            return false;
        }
    }
    return true;
}

void OutputFile::discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (fd_ >= 0 && kind_ != Kind::standard_output) ::close(fd_);
    fd_ = -1;
    if (kind_ == Kind::replaced && !write_path_.empty()) ::unlink(write_path_.c_str());
    write_path_.clear();
    forget_on_signal(signal_slot_);
    signal_slot_ = -1;
}

// --- OutputSet ---

OutputSet::~OutputSet() {
    discard();
}

bool OutputSet::fail(std::string problem) {
    error_ = std::move(problem);
    return false;
}

bool OutputSet::plan_folder(const std::string& path, const std::string& owner) {
    if (path.empty()) return fail(owner + " needs a folder name");
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            return fail("cannot use " + path + " as a folder: not a folder");
    } else if (errno != ENOENT) {
        return fail("cannot create folder " + path + ": " + reason(errno));
    }
    const std::string key = resolved_key(path);
    for (const auto& file : files_) {
        if (file->key_ == key)
            return fail(owner + " and " + file->owner_ + " both name " + path +
                        ": give each output its own path");
    }
    folders_.push_back({path, key, owner});
    return true;
}

OutputFile* OutputSet::plan(const std::string& path, const std::string& owner) {
    auto file = std::unique_ptr<OutputFile>(new OutputFile);
    file->path_ = path;
    file->owner_ = owner;
    const auto refuse = [&](const std::string& why) {
        fail("cannot write " + path + ": " + why);
        return nullptr;
    };
    if (path.empty()) {
        fail(owner + " needs a file name");
        return nullptr;
    }

    struct stat info {};
    if (path == "-") {
        file->kind_ = OutputFile::Kind::standard_output;
        file->target_ = "/dev/stdout";
        file->key_ = "-";
        if (::fstat(STDOUT_FILENO, &info) == 0) file->identity_ = {info.st_dev, info.st_ino};
    } else if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return refuse("it is a folder");
        file->identity_ = {info.st_dev, info.st_ino};
        if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
            file->kind_ = OutputFile::Kind::device;
            file->target_ = path;
        } else if (S_ISREG(info.st_mode)) {
            // A symlink's target is what gets replaced, not the link.
            char real[PATH_MAX];
            if (::realpath(path.c_str(), real) == nullptr) return refuse(reason(errno));
            struct stat link {};
            file->target_ =
                ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) ? real : path;
            if (::access(file->target_.c_str(), W_OK) != 0) return refuse(reason(errno));
            file->mode_ = info.st_mode & 07777;
        } else {
            return refuse("not a regular file, FIFO or character device");
        }
        file->key_ = resolved_key(file->target_);
    } else if (errno == ENOENT) {
        const auto target = dangling_target(path);
        if (!target) return refuse(reason(ELOOP));
        if (fs::path(*target).filename().empty()) return refuse("it names a folder");
        file->target_ = *target;
        file->key_ = resolved_key(*target);
        // The folder must exist, or be one this set creates.
        const std::string parent = parent_of(*target);
        const std::string parent_key = resolved_key(parent);
        bool planned = false;
        for (const auto& folder : folders_)
            planned = planned || folder.key == parent_key;
        struct stat parent_info {};
        if (!planned) {
            if (::stat(parent.c_str(), &parent_info) != 0) return refuse(reason(errno));
            if (!S_ISDIR(parent_info.st_mode)) return refuse(reason(ENOTDIR));
        }
    } else {
        return refuse(reason(errno));
    }

    for (const auto& other : files_) {
        if (other->key_ == file->key_ ||
            (other->identity_ && other->identity_ == file->identity_)) {
            fail(other->owner_ + " and " + owner + " both write " +
                 (other->path_ == path ? path : other->path_ + " and " + path + ", the same file") +
                 ": give each output its own path");
            return nullptr;
        }
    }
    for (const auto& folder : folders_) {
        if (folder.key == file->key_) {
            fail(folder.owner + " and " + owner + " both name " + path +
                 ": give each output its own path");
            return nullptr;
        }
    }
    files_.push_back(std::move(file));
    return files_.back().get();
}

bool OutputSet::create_folders() {
    for (const auto& folder : folders_) {
        // One level at a time, so that exactly the folders made here are known and can be removed
        // again if the run does not complete.
        fs::path prefix;
        for (const auto& part : fs::path(folder.path)) {
            prefix /= part;
            const SignalsHeld held;
            if (::mkdir(prefix.c_str(), 0777) == 0) {
                created_folders_.push_back({prefix.string(), -1});
                created_folders_.back().signal_slot = remove_on_signal(prefix.string(), true);
                continue;
            }
            const int error_number = errno;
            struct stat info {};
            if (error_number == EEXIST && ::stat(prefix.c_str(), &info) == 0 &&
                S_ISDIR(info.st_mode))
                continue;
            return fail("cannot create folder " + folder.path + ": " +
                        reason(error_number == EEXIST ? ENOTDIR : error_number));
        }
    }
    return true;
}

bool OutputSet::make_staging(OutputFile& file) {
    const std::string folder = parent_of(file.target_);
    const std::string key = resolved_key(folder);
    for (const auto& other : files_) {
        if (other.get() != &file && !other->staging_.empty() &&
            resolved_key(parent_of(other->target_)) == key) {
            file.staging_ = other->staging_;
            return true;
        }
    }
    // A private folder (mode 0700, a name nobody can guess) beside the target: the temporaries
    // in it keep their targets' names, which tells a writer like gnuplot or an encoder what
    // format to write, and nothing else can be planted there.
    std::string name = folder + "/.discsim-headless-XXXXXX";
    const SignalsHeld held;
    if (::mkdtemp(name.data()) == nullptr)
        return fail("cannot write " + file.path_ + ": " + reason(errno));
    staging_folders_.push_back({name, remove_on_signal(name, true)});
    file.staging_ = name;
    return true;
}

bool OutputSet::open() {
    install_signal_cleanup();
    if (!create_folders()) return false;
    const mode_t fresh_mode = new_file_mode();
    for (const auto& file : files_) {
        if (file->kind_ == OutputFile::Kind::standard_output) {
            file->fd_ = STDOUT_FILENO;
            file->write_path_ = "/dev/stdout";
            continue;
        }
        if (file->kind_ == OutputFile::Kind::device) {
            // A FIFO blocks here until it has a reader.
            file->fd_ = ::open(file->target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (file->fd_ < 0) return fail("cannot write " + file->path_ + ": " + reason(errno));
            file->write_path_ = file->target_;
            continue;
        }
        if (!make_staging(*file)) return false;
        const std::string temp = file->staging_ + "/" + fs::path(file->target_).filename().string();
        const SignalsHeld held;
        file->fd_ =
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file->fd_ < 0) return fail("cannot write " + file->path_ + ": " + reason(errno));
        file->write_path_ = temp;
        file->signal_slot_ = remove_on_signal(temp, false);
        ::fchmod(file->fd_, file->mode_.value_or(fresh_mode));
    }
    return true;
}

bool OutputSet::commit() {
    // Every file is checked before any is put in place: a failed write leaves the old set whole.
    for (const auto& file : files_) {
        if (file->withdrawn_) continue;
        std::string problem;
        if (!file->finish_writing(problem)) {
            discard();
            return fail(problem);
        }
    }
    std::string problem;
    // No signal can leave the folder with some files of the new set and some of the old.
    const SignalsHeld held;
    for (const auto& file : files_) {
        if (file->kind_ != OutputFile::Kind::replaced) {
            file->discard();
            continue;
        }
        if (file->withdrawn_) {
            struct stat info {};
            if (::lstat(file->target_.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                ::unlink(file->target_.c_str());
            file->discard();
            continue;
        }
        if (problem.empty() && ::rename(file->write_path_.c_str(), file->target_.c_str()) != 0)
            problem = "cannot write " + file->path_ + ": " + reason(errno);
        if (problem.empty()) file->write_path_.clear();
        file->discard();
    }
    for (auto& folder : created_folders_) {
        forget_on_signal(folder.signal_slot);
    }
    if (!problem.empty()) {
        discard();
        return fail(problem);
    }
    created_folders_.clear();
    discard();
    return true;
}

void OutputSet::discard() {
    for (const auto& file : files_)
        file->discard();
    for (auto it = staging_folders_.rbegin(); it != staging_folders_.rend(); ++it) {
        ::rmdir(it->path.c_str());
        forget_on_signal(it->signal_slot);
    }
    staging_folders_.clear();
    for (auto it = created_folders_.rbegin(); it != created_folders_.rend(); ++it) {
        ::rmdir(it->path.c_str());
        forget_on_signal(it->signal_slot);
    }
    created_folders_.clear();
}

}  // namespace discsim
