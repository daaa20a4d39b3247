// A movie of the run: frames of the surface piped to ffmpeg as they are drawn, never stored one by
// one, and the movie renamed into place only when ffmpeg has made it whole.
#pragma once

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

    // Finds ffmpeg on PATH and starts it writing into the open output's write_path() in the
    // container its extension names; false with one line in error() when the extension is
    // unknown, ffmpeg is missing or cannot start.
    bool open(OutputFile& file, unsigned fps);

    bool is_open() const { return ffmpeg_.running(); }

    // Sends the surface as the next frame; false with error() when ffmpeg has stopped.
    bool add_frame(const Surface& surface);

    // Ends the frames and waits for ffmpeg; false with error() when ffmpeg failed or wrote
    // nothing. The output set then puts the movie in place with the other files, or not at all.
    bool finish();

    std::uint64_t frames() const { return frames_; }
    const std::string& error() const { return error_; }

  private:
    // Waits for ffmpeg after its input is closed; an empty string when it succeeded, else what
    // went wrong.
    std::string wait_for_ffmpeg();
    // Starts ffmpeg on the arguments with its stdin a pipe and its stderr the log; false with
    // error().
    bool start_ffmpeg(const std::string& ffmpeg, std::vector<std::string> arguments);
    void abandon();

    std::string path_;
    OutputFile* file_ = nullptr;
    std::FILE* ffmpeg_log_ = nullptr;  // ffmpeg's stderr, to name the problem if it fails
    ChildProcess ffmpeg_;              // fed the frames on its stdin pipe
    std::uint64_t frames_ = 0;
    std::string error_;
};

}  // namespace discsim
