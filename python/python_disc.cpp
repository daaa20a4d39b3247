/*
 * Owns one DiscRun behind a mutex so that Python threads can step it and read whole results from
 * it. step holds the lock for its whole batch, and the readers of whole results take the same
 * lock, so a frame, echo or summary never mixes two steps. The step count sits apart in an atomic,
 * so it can be read without waiting. Frames and summaries go through the programs' own FILE
 * writers into a memory stream, so their bytes match what those writers put on disk.
 */
#include "python/python_disc.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "io/exports.h"
#include "io/observation_exports.h"

namespace discsim {

namespace {

// A FILE that writes into memory, so the programs' own writers make the bytes.
class MemoryFile {
  public:
    // open_memstream makes buffer_ and size_ describe the written bytes only after a flush or
    // close, and take closes the stream before it reads them.
    MemoryFile() : file_(open_memstream(&buffer_, &size_)) {
        if (file_ == nullptr) throw std::bad_alloc();
    }
    ~MemoryFile() {
        if (file_ != nullptr) std::fclose(file_);
        std::free(buffer_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::FILE* stream() { return file_; }

    // Closes the stream and returns what was written; nothing when a write or the close failed.
    std::optional<std::string> take() {
        // The error flag is read before the close, and the close can still fail while it flushes
        // the last bytes.
        const bool ok = std::ferror(file_) == 0;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!ok || !closed) return std::nullopt;
        return std::string(buffer_, size_);
    }

  private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

}  // namespace

PythonDisc::PythonDisc(const DiscParameters& params,
                       const std::optional<ObservationParameters>& observer,
                       std::optional<std::uint32_t> seed)
    : run_(params, seed, observer) {}

std::uint64_t PythonDisc::step(std::uint64_t n, const std::function<bool()>& pause) {
    using Clock = std::chrono::steady_clock;
    constexpr auto pause_interval = std::chrono::milliseconds(100);
    // The lock covers the whole batch, pause calls included, so readers wait until the batch ends
    // or pause stops it.
    const std::lock_guard lock(stepping_);
    Clock::time_point next_pause = Clock::now() + pause_interval;
    std::uint64_t done = 0;
    while (done < n) {
        run_.step();
        ++done;
        steps_.fetch_add(1, std::memory_order_relaxed);
        // pause is not called after the last step, so a batch of one step never calls it.
        if (done < n && Clock::now() >= next_pause) {
            if (!pause()) break;
            next_pause = Clock::now() + pause_interval;
        }
    }
    return done;
}

std::optional<std::string> PythonDisc::frame_png() const {
    const std::lock_guard lock(stepping_);
    MemoryFile file;
    if (!write_frame_png(file.stream(), run_.surface())) return std::nullopt;
    return file.take();
}

void PythonDisc::copy_rgb(std::uint8_t* rgb) const {
    const std::lock_guard lock(stepping_);
    // rgb must hold surface_width * surface_height * 3 bytes, with the rows back to back.
    for (int y = 0; y < surface_height; ++y)
        run_.surface().copy_row_rgb(y, rgb + static_cast<std::size_t>(y) * surface_width * 3);
}

EchoProducts PythonDisc::echo() const {
    if (!observation()) throw std::logic_error("the disc is not observed");
    const std::lock_guard lock(stepping_);
    return echo_products(*observation());
}

void PythonDisc::inspect(const std::function<void(const DiscRun&, std::uint64_t)>& look) const {
    const std::lock_guard lock(stepping_);
    look(run_, steps());
}

std::string PythonDisc::summary_json() const {
    const Observation* o = observation();
    if (!o) throw std::logic_error("the disc is not observed");
    const std::lock_guard lock(stepping_);
    MemoryFile file;
    // steps() and the particle count are read under the lock, so they describe the same step as
    // the echo products written with them.
    const RunRecord run{steps(), state().particles.count, seed(), run_.params(), o->params,
                        {},      python_program};
    const bool written = write_summary_json(file.stream(), run, *o, echo_products(*o));
    auto text = file.take();
    if (!written || !text) throw std::runtime_error("cannot write the summary");
    return *text;
}

}  // namespace discsim
