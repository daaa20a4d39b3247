#include "io/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "io/cleanup_on_signal.h"
#include "io/put_in_place.h"
#include "io/staging_folder.h"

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

// The permissions a new file (0666) or folder (0777) gets, as open() or mkdir() would give it.
mode_t new_mode(mode_t asked) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return asked & ~mask;
}

// The last name of a path.
std::string name_of(const std::string& path) {
    return fs::path(path).filename().string();
}

// True when only the file's owner, the folder's owner or root may replace the file: the folder
// is sticky (as /tmp is) and this user is none of them.
bool only_owners_replace(const struct stat& file, const std::string& folder) {
    struct stat info {};
    const uid_t me = ::geteuid();
    return me != 0 && file.st_uid != me && ::stat(folder.c_str(), &info) == 0 &&
           (info.st_mode & S_ISVTX) != 0 && info.st_uid != me;
}

// Gives the file or folder at fd the owners and permissions of the one it replaces: as root, a
// user's file stays the user's. The owners first, since a change of owner clears set-id bits.
void take_on(int fd, const std::optional<std::pair<uid_t, gid_t>>& owners, mode_t mode) {
    struct stat info {};
    if (owners && ::fstat(fd, &info) == 0 &&
        (info.st_uid != owners->first || info.st_gid != owners->second)) {
        if (::fchown(fd, owners->first, owners->second) != 0) {
            // Not root: a group of this user's may still be given.
            [[maybe_unused]] const int ignored =
                ::fchown(fd, static_cast<uid_t>(-1), owners->second);
        }
    }
    ::fchmod(fd, mode);
}

// The folder at path can be replaced whole: this user may move it out of its parent (which is
// no sticky folder of another's, and no other file system's mount point) and put another there,
// and this process does not work in it (its working folder would be the old one, removed).
bool replaceable_whole(const std::string& path, const struct stat& info) {
    struct stat up {};
    const std::string parent = parent_of(path);
    if (!S_ISDIR(info.st_mode) || ::stat(parent.c_str(), &up) != 0) return false;
    std::error_code ec;
    const std::string here = fs::current_path(ec).string();
    if (ec || here == path || here.rfind(path + "/", 0) == 0) return false;
    if (up.st_dev != info.st_dev || up.st_ino == info.st_ino) return false;
    if (::access(parent.c_str(), W_OK | X_OK) != 0 || ::access(path.c_str(), W_OK | X_OK) != 0)
        return false;
    return !only_owners_replace(info, parent);
}

// Gives the folder built at `built` the owners and permissions of the folder at `key` it
// replaces, or a new folder's; an empty string or the problem.
std::string settle_folder(const std::string& built, const std::string& key) {
    struct stat old {};
    const bool exists = ::stat(key.c_str(), &old) == 0;
    const int fd = ::open(built.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return reason(errno);
    struct stat made {};
    ::fstat(fd, &made);
    // A new folder keeps what mkdir gave it from its parent: the group of a set-group folder.
    const mode_t mode = exists ? old.st_mode & 07777 : new_mode(0777) | (made.st_mode & S_ISGID);
    take_on(fd, exists ? std::optional(std::pair(old.st_uid, old.st_gid)) : std::nullopt, mode);
    ::close(fd);
    return {};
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
        // The writer may have replaced the temporary by a file of its own: sync that one, and
        // give it the owners and permissions the temporary had.
        const int fd = ::open(write_path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            problem = "cannot write " + path_ + ": " + reason(errno);
            return false;
        }
        take_on(fd, owners_, wanted_mode_);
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

void OutputFile::finish_now() {
    std::string problem;
    finish_writing(problem);
    finished_ = problem;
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
    folders_.push_back({path, key, owner, false, {}, -1});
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
            if (only_owners_replace(info, parent_of(file->target_))) {
                return refuse(
                    "it belongs to another user, and in its folder (sticky, as /tmp) only a "
                    "file's owner may replace it");
            }
            file->mode_ = info.st_mode & 07777;
            file->owners_ = {info.st_uid, info.st_gid};
            file->links_ = info.st_nlink;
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

bool OutputSet::refuse_hard_links() {
    // Replacing such a file would silently part it from its other names, which would keep the
    // old contents; writing through it would give up replacing it whole.
    for (const auto& file : files_) {
        if (file->kind_ == OutputFile::Kind::replaced && file->links_ > 1) {
            return fail("cannot replace " + file->path_ + ": it has " +
                        std::to_string(file->links_) +
                        " hard links, which replacing it would break (remove the other links, or "
                        "write to another name)");
        }
    }
    return true;
}

bool OutputSet::create_folders() {
    for (const auto& folder : folders_) {
        struct stat info {};
        if (::stat(folder.path.c_str(), &info) == 0) continue;
        // The folders above it, one level at a time, so that exactly the folders made here are
        // known and can be removed again if the run does not complete. The folder itself is
        // built whole and put in place by commit.
        fs::path above = fs::path(folder.path);
        if (above.has_relative_path() && above.filename().empty()) above = above.parent_path();
        above = above.parent_path();
        fs::path prefix;
        for (const auto& part : above) {
            prefix /= part;
            const SignalsHeld held;
            if (::mkdir(prefix.c_str(), 0777) == 0) {
                created_folders_.push_back({prefix.string(), -1, -1});
                created_folders_.back().signal_slot = remove_on_signal(prefix.string(), true);
                continue;
            }
            const int error_number = errno;
            if (error_number == EEXIST && ::stat(prefix.c_str(), &info) == 0 &&
                S_ISDIR(info.st_mode))
                continue;
            return fail("cannot create folder " + folder.path + ": " +
                        reason(error_number == EEXIST ? ENOTDIR : error_number));
        }
    }
    return true;
}

std::string OutputSet::staging_in(const std::string& parent_key, const std::string& what) {
    for (std::size_t i = 0; i < staging_parents_.size(); ++i) {
        if (staging_parents_[i] == parent_key) return staging_folders_[i].path;
    }
    clear_leftovers(parent_key);
    // Private (mode 0700, a name nobody can guess): the temporaries in it keep their targets'
    // names, which tells a writer like gnuplot or an encoder what format to write, and nothing
    // else can be planted there.
    const SignalsHeld held;
    int lock_fd = -1;
    const auto made = make_staging_folder(parent_key, lock_fd);
    if (!made) {
        fail(what + ": " + reason(errno));
        return {};
    }
    staging_folders_.push_back({*made, remove_on_signal(*made, true), lock_fd});
    staging_parents_.push_back(parent_key);
    return *made;
}

bool OutputSet::build_whole(std::size_t index) {
    Folder& f = folders_[index];
    struct stat info {};
    const bool exists = ::stat(f.key.c_str(), &info) == 0;
    // Otherwise its files go in one by one, each beside its target.
    if (exists && !replaceable_whole(f.key, info)) return true;
    const std::string staging = staging_in(parent_of(f.key), "cannot create folder " + f.path);
    if (staging.empty()) return false;
    {
        const SignalsHeld held;
        f.built = staging + "/" + name_of(f.key);
        if (::mkdir(f.built.c_str(), 0700) != 0) {
            f.built.clear();
            return fail("cannot create folder " + f.path + ": " + reason(errno));
        }
        f.signal_slot = remove_on_signal(f.built, true);
    }
    f.whole = true;
    for (const auto& file : files_) {
        if (file->kind_ == OutputFile::Kind::replaced && parent_of(file->key_) == f.key)
            file->folder_ = static_cast<int>(index);
    }
    // What the old folder holds besides this run's files goes into the new one as a second
    // link; when some of it cannot (a folder, a file this user may not link), the files go in
    // one by one instead.
    if (exists && !carry_over(index, true).empty()) {
        for (const auto& file : files_) {
            if (file->folder_ == static_cast<int>(index)) file->folder_ = -1;
        }
        const SignalsHeld held;
        ::rmdir(f.built.c_str());
        forget_on_signal(f.signal_slot);
        f.signal_slot = -1;
        f.built.clear();
        f.whole = false;
    }
    return true;
}

std::string OutputSet::carry_over(std::size_t index, bool trial) const {
    const Folder& f = folders_[index];
    std::set<std::string> written;
    for (const auto& file : files_) {
        if (file->folder_ == static_cast<int>(index)) written.insert(name_of(file->key_));
    }
    std::vector<std::string> names;
    if (DIR* d = ::opendir(f.key.c_str())) {
        while (const dirent* entry = ::readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && written.count(name) == 0) names.push_back(name);
        }
        ::closedir(d);
    } else if (errno != ENOENT) {
        return reason(errno);
    }
    for (const auto& name : names) {
        const std::string from = f.key + "/" + name;
        const std::string to = f.built + "/" + name;
        struct stat info {};
        if (::lstat(from.c_str(), &info) != 0) continue;  // gone meanwhile
        if (S_ISDIR(info.st_mode)) {
            // Staging folders (a killed run's, an earlier version's) go with the old folder.
            if (name.rfind(staging_prefix, 0) == 0 && info.st_uid == ::geteuid()) continue;
            return "it holds a folder, " + name;
        }
        if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0)
            return "cannot keep " + name + " in it: " + reason(errno);
        if (trial) ::unlink(to.c_str());
    }
    return {};
}

bool OutputSet::open_temporary(OutputFile& file, mode_t fresh_mode) {
    if (file.kind_ == OutputFile::Kind::standard_output) {
        file.fd_ = STDOUT_FILENO;
        file.write_path_ = "/dev/stdout";
        return true;
    }
    if (file.kind_ == OutputFile::Kind::device) {
        // A FIFO blocks here until it has a reader.
        file.fd_ = ::open(file.target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (file.fd_ < 0) return fail("cannot write " + file.path_ + ": " + reason(errno));
        file.write_path_ = file.target_;
        return true;
    }
    std::string folder;
    if (file.folder_ >= 0) {
        folder = folders_[static_cast<std::size_t>(file.folder_)].built;
    } else {
        folder = staging_in(parent_of(file.key_), "cannot write " + file.path_);
        if (folder.empty()) return false;
    }
    const std::string temp = folder + "/" + name_of(file.key_);
    const SignalsHeld held;
    file.fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd_ < 0) return fail("cannot write " + file.path_ + ": " + reason(errno));
    file.write_path_ = temp;
    file.signal_slot_ = remove_on_signal(temp, false);
    file.wanted_mode_ = file.mode_.value_or(fresh_mode);
    take_on(file.fd_, file.owners_, file.wanted_mode_);
    return true;
}

bool OutputSet::open() {
    install_signal_cleanup();
    if (!refuse_hard_links() || !create_folders()) return false;
    for (std::size_t i = 0; i < folders_.size(); ++i) {
        if (!build_whole(i)) return false;
    }
    const mode_t fresh_mode = new_mode(0666);
    for (const auto& file : files_) {
        if (!open_temporary(*file, fresh_mode)) return false;
    }
    return true;
}

void OutputSet::flush() {
    for (const auto& file : files_) {
        if (file->stream_ != nullptr) std::fflush(file->stream_);
    }
}

void OutputSet::finish_all_but(std::span<OutputFile* const> still_to_write) {
    for (const auto& file : files_) {
        if (!file->withdrawn_ && !file->finished_ &&
            std::find(still_to_write.begin(), still_to_write.end(), file.get()) ==
                still_to_write.end())
            file->finish_now();
    }
}

bool OutputSet::finish_files() {
    // Every file is checked before any is put in place: a failed write leaves the old set whole.
    for (const auto& file : files_) {
        if (file->withdrawn_) continue;
        std::string problem = file->finished_.value_or("");
        if (!file->finished_) file->finish_writing(problem);
        if (!problem.empty()) {
            discard();
            return fail(problem);
        }
    }
    return true;
}

std::vector<std::string> OutputSet::folders_to_lock() const {
    std::vector<std::string> folders;
    for (const auto& folder : folders_) {
        if (folder.whole) folders.push_back(parent_of(folder.key));
    }
    for (const auto& file : files_) {
        if (file->kind_ == OutputFile::Kind::replaced && file->folder_ < 0)
            folders.push_back(parent_of(file->key_));
    }
    return folders;
}

std::string OutputSet::put_in_place() {
    Placements placements;
    const auto failed = [&](const std::string& what, const std::string& why) {
        const std::string undone = placements.undo();
        discard();
        return what + ": " + why + (undone.empty() ? "" : "; " + undone);
    };
    // A withdrawn file's empty temporary goes; where it was, the old file goes aside.
    std::vector<std::pair<const OutputFile*, std::string>> withdrawn;
    for (const auto& file : files_) {
        if (!file->withdrawn_ || file->kind_ != OutputFile::Kind::replaced) continue;
        if (file->folder_ < 0) withdrawn.emplace_back(file.get(), file->write_path_);
        file->discard();
    }
    int step = 0;
    for (std::size_t i = 0; i < folders_.size(); ++i) {
        const Folder& f = folders_[i];
        if (!f.whole) continue;
        std::string why = carry_over(i, false);
        if (why.empty()) why = settle_folder(f.built, f.key);
        commit_step_hook(++step);
        if (why.empty()) why = placements.place({f.built, f.key, f.path, true, false});
        if (!why.empty()) return failed("cannot replace the folder " + f.path, why);
    }
    for (const auto& file : files_) {
        if (file->kind_ != OutputFile::Kind::replaced || file->folder_ >= 0) continue;
        std::string staged = file->write_path_;
        for (const auto& [gone, path] : withdrawn) {
            if (gone == file.get()) staged = path;
        }
        commit_step_hook(++step);
        const std::string why =
            placements.place({staged, file->key_, file->path_, false, file->withdrawn_});
        if (!why.empty()) return failed("cannot write " + file->path_, why);
    }
    commit_step_hook(++step);
    placements.finish();
    // Every output is final: none of its paths is removed any more.
    for (const auto& file : files_)
        file->write_path_.clear();
    for (auto& folder : created_folders_)
        forget_on_signal(folder.signal_slot);
    created_folders_.clear();
    discard();
    return {};
}

bool OutputSet::commit() {
    if (!finish_files()) return false;
    // Two runs into one place put their outputs in place one after the other: the later wins,
    // whole.
    FolderLocks locks;
    locks.lock(folders_to_lock());
    std::string problem;
    {
        // No signal can stop the old outputs coming back when one step fails.
        const SignalsHeld held;
        problem = put_in_place();
    }
    return problem.empty() || fail(problem);
}

void OutputSet::discard() {
    for (const auto& file : files_)
        file->discard();
    for (auto& folder : folders_) {
        if (!folder.built.empty()) {
            // The new folder, in the private one: nothing in it is anybody else's.
            std::error_code ignored;
            fs::remove_all(folder.built, ignored);
        }
        forget_on_signal(folder.signal_slot);
        folder.signal_slot = -1;
        folder.built.clear();
    }
    for (auto it = staging_folders_.rbegin(); it != staging_folders_.rend(); ++it) {
        ::rmdir(it->path.c_str());
        forget_on_signal(it->signal_slot);
        if (it->lock_fd >= 0) ::close(it->lock_fd);
    }
    staging_folders_.clear();
    staging_parents_.clear();
    for (auto it = created_folders_.rbegin(); it != created_folders_.rend(); ++it) {
        ::rmdir(it->path.c_str());
        forget_on_signal(it->signal_slot);
    }
    created_folders_.clear();
}

}  // namespace discsim
