// A movie of the run: frames of the surface piped to ffmpeg as they are drawn, never stored one by
// one, and the movie put in place only when ffmpeg has made it whole: it exited 0, said no error,
// and ffprobe counts every frame sent in the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "io/child_process.h"
#include "io/movie_settings.h"
#include "io/output_file.h"
#include "render/surface.h"

namespace discsim {

class MovieWriter {
  public:
    MovieWriter() = default;
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;
    // Stops ffmpeg and removes the temporary if the movie was not finished.
    ~MovieWriter();

    // Finds ffmpeg (and, for a file, ffprobe) on PATH and starts ffmpeg writing into the open
    // output's write_path() in the container its extension names; false with one line in error()
    // when the extension is unknown, a program is missing or ffmpeg cannot start. Either helper
    // is killed once it has made no progress for quiet_limit.
    bool open(OutputFile& file, unsigned fps,
              std::chrono::milliseconds quiet_limit = default_helper_quiet_limit);

    bool is_open() const { return ffmpeg_.running(); }

    // Sends the surface as the next frame; false with error() when ffmpeg has stopped or made no
    // progress for the limit.
    bool add_frame(const Surface& surface);

    // Ends the frames, waits for ffmpeg and checks the movie; false with error() when ffmpeg
    // failed, reported an error (it may exit 0 after failing to write the end of the file), wrote
    // nothing, or left a movie in which ffprobe does not find every frame. The output set then
    // puts the movie in place with the other files, or not at all.
    bool finish();

    std::uint64_t frames() const { return frames_; }
    const std::string& error() const { return error_; }

  private:
    // Waits for ffmpeg after its input is closed; an empty string when it succeeded, else what
    // went wrong.
    std::string wait_for_ffmpeg();
    // The problem ffprobe finds with the finished movie (not every frame in it), or an empty
    // string.
    std::string probe_movie();
    // Starts ffmpeg on the arguments with its stdin a pipe and its stderr the log; false with
    // error().
    bool start_ffmpeg(const std::string& ffmpeg, std::vector<std::string> arguments);
    void abandon();

    std::string path_;
    std::string ffprobe_;  // empty for a movie written straight through, which is not probed
    std::chrono::milliseconds quiet_limit_ = default_helper_quiet_limit;
    OutputFile* file_ = nullptr;
    std::FILE* ffmpeg_log_ = nullptr;  // ffmpeg's stderr, to name the problem if it fails
    ChildProcess ffmpeg_;              // fed the frames on its stdin pipe
    std::uint64_t frames_ = 0;
    std::string error_;
};

}  // namespace discsim
