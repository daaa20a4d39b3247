#include "io/movie_writer.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string_view>

#include "io/ffmpeg_arguments.h"
#include "io/find_program.h"

namespace discsim {

namespace {

constexpr std::size_t frame_bytes =
    static_cast<std::size_t>(surface_width) * surface_height * sizeof(std::uint32_t);

// Everything ffmpeg has written into its log.
std::string log_text(std::FILE* log) {
    std::string said;
    if (log == nullptr) return said;
    std::rewind(log);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, log)) > 0)
        said.append(buffer, n);
    return said;
}

// The last line of a helper's messages that has text in it, or an empty string.
std::string last_line(const std::string& said) {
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

bool MovieWriter::open(OutputFile& file, unsigned fps, std::chrono::milliseconds quiet_limit) {
    abandon();
    const std::string& path = file.path();
    path_ = path;
    frames_ = 0;
    quiet_limit_ = quiet_limit;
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
    ffprobe_.clear();
    if (!file.streamed()) {
        const auto ffprobe = find_program("ffprobe");
        if (!ffprobe) {
            error_ = "cannot make the movie " + path +
                     ": ffprobe, which checks the movie, not found on PATH (it comes with ffmpeg)";
            return false;
        }
        ffprobe_ = *ffprobe;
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
    // Besides its CPU time and the frames it takes: the movie growing, and what it says.
    const std::string movie = file_->write_path();
    std::FILE* log = ffmpeg_log_;
    ffmpeg_.limit_quiet(quiet_limit_, [movie, log] {
        struct stat info {};
        std::uint64_t sign = ::stat(movie.c_str(), &info) == 0 ? info.st_size : 0;
        if (log != nullptr && ::fstat(::fileno(log), &info) == 0) sign += info.st_size;
        return sign;
    });
    return true;
}

bool MovieWriter::add_frame(const Surface& surface) {
    if (!is_open()) {
        error_ = "cannot add a frame to " + path_ + ": the movie is not open";
        return false;
    }
    // The program draws on this thread only, so the words can be sent as they lie.
    const int problem = ffmpeg_.write_input(surface.data(), frame_bytes);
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
    const std::string said = last_line(log_text(ffmpeg_log_));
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
    // Quiet but for errors, ffmpeg says nothing when all went well; it may say why it failed
    // and exit 0 all the same ("Error writing trailer ...: No space left on device").
    if (const std::string said = last_line(log_text(ffmpeg_log_)); !said.empty()) {
        error_ = "ffmpeg reported an error making the movie " + path_ + ": " + said;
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
    if (std::string probed = probe_movie(); !probed.empty()) {
        error_ = std::move(probed);
        abandon();
        return false;
    }
    abandon();
    return true;
}

std::string MovieWriter::probe_movie() {
    if (ffprobe_.empty()) return {};
    // Every frame decoded and counted: a movie cut short or damaged holds fewer, or none.
    ChildSpec spec;
    spec.command = {ffprobe_,
                    "-v",
                    "error",
                    "-count_frames",
                    "-select_streams",
                    "v:0",
                    "-show_entries",
                    "stream=nb_read_frames",
                    "-of",
                    "default=noprint_wrappers=1:nokey=1",
                    "file:" + file_->write_path()};
    spec.output = ChildStream::pipe();
    spec.errors = ChildStream::same_as_output();
    ChildProcess ffprobe;
    if (const std::string problem = ffprobe.start(spec); !problem.empty())
        return "cannot start " + ffprobe_ + ": " + problem;
    ffprobe.limit_quiet(quiet_limit_);
    const std::string said = ffprobe.read_output();
    const ChildEnd end = ffprobe.wait();
    std::uint64_t counted = 0;
    const char* first = said.data();
    const char* last = said.data() + said.size();
    const auto [end_of_number, ec] = std::from_chars(first, last, counted);
    const bool only_a_count = ec == std::errc() && end_of_number != first &&
                              std::string_view(end_of_number, last) == "\n";
    if (!end.succeeded() || !only_a_count) {
        const std::string line = last_line(said);
        return "ffprobe cannot read the movie " + path_ +
               " that ffmpeg made (ffprobe: " + describe(end) + ")" +
               (line.empty() ? "" : ": " + line);
    }
    if (counted != frames_) {
        return "the movie " + path_ + " that ffmpeg made holds " + std::to_string(counted) +
               " frames of the " + std::to_string(frames_) + " sent";
    }
    return {};
}

}  // namespace discsim
