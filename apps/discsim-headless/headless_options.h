// The command line of discsim-headless.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/child_process.h"
#include "io/echo_campaign.h"
#include "io/movie_settings.h"
#include "io/plot_ranges.h"
#include "model/disc_parameters.h"
#include "model/echo_setup.h"
#include "model/instruction_set.h"
#include "model/observation.h"

namespace discsim {

struct HeadlessOptions {
    std::optional<std::uint32_t> seed;  // none: seeded from the clock
    std::uint64_t steps = 1000;
    std::string state_path;   // empty: not written
    std::string frame_path;   // empty: not written
    std::string observe_dir;  // empty: no observation
    DiscParameters params;    // the shipped values with every --set applied
    // With --observe (a folder, or none with --bench): the observer's parameters, likewise.
    std::optional<ObservationParameters> observer;
    bool bench = false;          // measure the plain and the fast step instead of a run
    double bench_seconds = 3.0;  // how long --bench measures, both steps together
    InstructionSet bench_path = widest_instruction_set();  // the fast path --bench times

    // The movie, none when the path is empty: a frame every movie_every steps, movie_fps a second.
    std::string movie_path;
    std::uint64_t movie_every = default_movie_every;
    unsigned movie_fps = default_movie_fps;
    PlotRanges plot_ranges;  // fixed ranges of the --observe plots, when given
    // How long ffmpeg, ffprobe or gnuplot may make no progress before it is killed.
    std::chrono::milliseconds helper_timeout = default_helper_quiet_limit;

    // With --echo: the disc in solar masses, light-days and degrees, and the model run it chose
    // (params and observer above are that run's).
    std::optional<EchoModel> echo;
    // With --campaign: the mock campaign run on the echo after the steps (the echo, seed and
    // steps above come from the same file).
    std::optional<CampaignSettings> campaign;
};

// What parsing decided: run with options, or stop with an exit status after printing.
struct ParseOutcome {
    std::optional<HeadlessOptions> options;  // set when the program should run
    int exit_status = 0;
    std::string message;  // usage or version (status 0), or one line naming the problem (status 2)
};

ParseOutcome parse_headless_options(int argc, const char* const* argv);

}  // namespace discsim
