#include "io/movie_writer.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "io/ffmpeg_arguments.h"
#include "io/find_program.h"

namespace discsim {

namespace {

constexpr std::size_t frame_bytes =
    static_cast<std::size_t>(surface_width) * surface_height * sizeof(std::uint32_t);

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
    // An unfinished movie is not wanted: ffmpeg need not encode what it still holds.
    ffmpeg_.kill();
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
    // ffmpeg writes into the output's temporary, which the output set made and puts in place with
    // the run's other files.
    return start_ffmpeg(*ffmpeg, ffmpeg_arguments(*container, fps, file.write_path()));
}

bool MovieWriter::start_ffmpeg(const std::string& ffmpeg, std::vector<std::string> arguments) {
    // ffmpeg's messages go to an unnamed file, not a pipe that nobody reads during the run.
    ffmpeg_log_ = std::tmpfile();
    ChildSpec spec;
    spec.command.push_back(ffmpeg);
    for (auto& a : arguments)
        spec.command.push_back(std::move(a));
    spec.input = ChildStream::pipe();
    spec.errors = ffmpeg_log_ != nullptr ? ChildStream::descriptor(::fileno(ffmpeg_log_))
                                         : ChildStream::null_device();
    const std::string problem = ffmpeg_.start(spec);
    if (!problem.empty()) {
        error_ = "cannot start " + ffmpeg + ": " + problem;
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
        const ssize_t n = ::write(ffmpeg_.input(), bytes, left);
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
    const std::string ffmpeg_said = wait_for_ffmpeg();
    error_ = "ffmpeg stopped before the movie " + path_ + " was complete" +
             (ffmpeg_said.empty() ? ": " + std::string(std::strerror(problem)) : ffmpeg_said);
    abandon();
    return false;
}

std::string MovieWriter::wait_for_ffmpeg() {
    const ChildEnd end = ffmpeg_.wait();
    if (end.succeeded()) return {};
    if (end.kind == ChildEnd::Kind::unknown) return " (" + describe(end) + ")";
    const std::string said = last_line(ffmpeg_log_);
    return " (ffmpeg: " + describe(end) + ")" + (said.empty() ? "" : ": " + said);
}

bool MovieWriter::finish() {
    if (!is_open()) {
        error_ = "cannot finish the movie " + path_ + ": it is not open";
        return false;
    }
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
