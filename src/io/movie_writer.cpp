#include "io/movie_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "io/find_program.h"

extern char** environ;

namespace discsim {

namespace {

constexpr std::size_t frame_bytes =
    static_cast<std::size_t>(surface_width) * surface_height * sizeof(std::uint32_t);

// The ffmpeg arguments after the input that encode for the container: settings every common
// player plays (H.264 in 4:2:0 at x264's default quality with its index at the front, VP9 in
// 4:2:0, a looping GIF). The GIF gets a palette of each frame's own colours, exact for the few
// colours of the picture, so that no frame is held back for a palette of the whole movie.
std::vector<std::string> encoder_arguments(MovieContainer container) {
    switch (container) {
        case MovieContainer::mp4:
            return {"-c:v",     "libx264", "-preset",   "medium",     "-crf", "23",
                    "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f",   "mp4"};
        case MovieContainer::webm:
            // The real-time speed: some seven times faster than "good" for this picture of
            // scattered dots, at the same look and size.
            return {"-c:v",      "libvpx-vp9", "-crf",      "30",  "-b:v",    "0",
                    "-deadline", "realtime",   "-cpu-used", "8",   "-row-mt", "1",
                    "-pix_fmt",  "yuv420p",    "-f",        "webm"};
        case MovieContainer::gif:
            // Without marking unchanged pixels transparent: with every dot moving, a third
            // symbol among black and the dots makes each frame nearly twice as large.
            return {"-vf",
                    "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1:"
                    "dither=none",
                    "-gifflags",
                    "-transdiff",
                    "-loop",
                    "0",
                    "-f",
                    "gif"};
    }
    return {};
}

// A close-on-exec duplicate of fd numbered 10 or more, so that placing the child's descriptors
// 0 to 3 cannot overwrite it first.
int high_duplicate(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
}

// The last line ffmpeg wrote that has text in it, or an empty string.
std::string last_line(std::FILE* log) {
    if (log == nullptr) return {};
    std::string said;
    std::rewind(log);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, log)) > 0)
        said.append(buffer, n);
    std::string last;
    std::size_t start = 0;
    while (start < said.size()) {
        std::size_t end = said.find_first_of("\r\n", start);
        if (end == std::string::npos) end = said.size();
        const std::string line = said.substr(start, end - start);
        if (line.find_first_not_of(" \t") != std::string::npos) last = line;
        start = end + 1;
    }
    return last;
}

}  // namespace

MovieWriter::~MovieWriter() {
    abandon();
}

void MovieWriter::abandon() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    if (pid_ > 0) {
        // An unfinished movie is not wanted: ffmpeg need not encode what it still holds.
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (ffmpeg_log_ != nullptr) {
        std::fclose(ffmpeg_log_);
        ffmpeg_log_ = nullptr;
    }
    file_ = nullptr;  // its temporary goes with the output set
}

bool MovieWriter::open(OutputFile& file, unsigned fps) {
    abandon();
    const std::string& path = file.path();
    path_ = path;
    frames_ = 0;
    const auto container = movie_container(path);
    if (!container) {
        error_ = "cannot make the movie " + path + ": its name must end in .mp4, .webm or .gif";
        return false;
    }
    const auto ffmpeg = find_program("ffmpeg");
    if (!ffmpeg) {
        error_ = "cannot make the movie " + path + ": ffmpeg not found on PATH (install ffmpeg)";
        return false;
    }
    file_ = &file;
    // ffmpeg's messages go to an unnamed file, not a pipe that nobody reads during the run.
    ffmpeg_log_ = std::tmpfile();

    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        error_ = "cannot start ffmpeg: " + std::string(std::strerror(errno));
        abandon();
        return false;
    }
    input_ = pipe_ends[1];
    const int child_input = high_duplicate(pipe_ends[0]);
    const int duplicate_error = errno;
    ::close(pipe_ends[0]);
    const int child_log = ffmpeg_log_ != nullptr ? high_duplicate(::fileno(ffmpeg_log_)) : -1;

    // ffmpeg writes into the output's temporary, which the output set made and puts in place with
    // the run's other files; the muxer can seek in it (+faststart rereads it).
    const std::string size = std::to_string(surface_width) + "x" + std::to_string(surface_height);
    // The surface's words 0xAARRGGBB as bytes in memory; the alpha byte is not part of the picture.
    const char* pixel_format = std::endian::native == std::endian::little ? "bgr0" : "0rgb";
    std::vector<std::string> args{
        *ffmpeg, "-hide_banner", "-loglevel",         "error",      "-nostats",
        "-f",    "rawvideo",     "-pix_fmt",          pixel_format, "-s",
        size,    "-framerate",   std::to_string(fps), "-i",         "pipe:0"};
    for (auto& a : encoder_arguments(*container))
        args.push_back(std::move(a));
    args.insert(args.end(), {"-y", "file:" + file.write_path()});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_input, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (child_log >= 0) {
        posix_spawn_file_actions_adddup2(&actions, child_log, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // Nothing else of this process (other outputs' temporaries, the pipe's write end) leaks in.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const int spawned = child_input < 0 ? duplicate_error
                                        : ::posix_spawn(&pid_, ffmpeg->c_str(), &actions, nullptr,
                                                        argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    for (const int fd : {child_input, child_log})
        if (fd >= 0) ::close(fd);
    if (spawned != 0) {
        pid_ = -1;
        error_ = "cannot start " + *ffmpeg + ": " + std::strerror(spawned);
        abandon();
        return false;
    }
    return true;
}

bool MovieWriter::add_frame(const Surface& surface) {
    if (!is_open()) {
        error_ = "cannot add a frame to " + path_ + ": the movie is not open";
        return false;
    }
    // SIGPIPE is held back while writing, so that ffmpeg ending early shows here as EPIPE and
    // not as the death of this process; the pending signal is then taken away again.
    sigset_t pipe_signal;
    sigset_t previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    // The program draws on this thread only, so the words can be sent as they lie.
    const char* bytes = reinterpret_cast<const char*>(surface.data());
    std::size_t left = frame_bytes;
    int problem = 0;
    while (left > 0) {
        const ssize_t n = ::write(input_, bytes, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            problem = errno;
            break;
        }
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
    if (problem == EPIPE) {
        const timespec no_wait{};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (problem == 0) {
        ++frames_;
        return true;
    }
    ::close(input_);
    input_ = -1;
    const std::string ffmpeg_said = wait_for_ffmpeg();
    error_ = "ffmpeg stopped before the movie " + path_ + " was complete" +
             (ffmpeg_said.empty() ? ": " + std::string(std::strerror(problem)) : ffmpeg_said);
    abandon();
    return false;
}

std::string MovieWriter::wait_for_ffmpeg() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            pid_ = -1;
            return std::string(" (") + std::strerror(errno) + ")";
        }
    }
    pid_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    const std::string how = WIFEXITED(status)
                                ? "exit status " + std::to_string(WEXITSTATUS(status))
                                : "killed by signal " + std::to_string(WTERMSIG(status));
    const std::string said = last_line(ffmpeg_log_);
    return " (ffmpeg: " + how + ")" + (said.empty() ? "" : ": " + said);
}

bool MovieWriter::finish() {
    if (!is_open()) {
        error_ = "cannot finish the movie " + path_ + ": it is not open";
        return false;
    }
    ::close(input_);
    input_ = -1;
    const std::string problem = wait_for_ffmpeg();
    if (!problem.empty()) {
        error_ = "ffmpeg failed making the movie " + path_ + problem;
        abandon();
        return false;
    }
    // A stand-in or broken ffmpeg may succeed without writing: that is no movie either.
    struct stat written {};
    if (!file_->streamed() &&
        (::stat(file_->write_path().c_str(), &written) != 0 || written.st_size == 0)) {
        error_ = "ffmpeg wrote nothing into the movie " + path_;
        abandon();
        return false;
    }
    abandon();
    return true;
}

}  // namespace discsim
