#include "discsim-headless/headless_options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <tuple>

#include "model/parameter_settings.h"
#include "program_version.h"

namespace discsim {

namespace {

// The problem with the value of a file or folder option, or an empty string. A value that starts
// with '-' is taken for an option the user meant, not a name ("--state --frame f.png").
std::string path_problem(const std::string& option, const std::string& value, bool is_folder) {
    const std::string wanted = is_folder ? "a folder name" : "a file name";
    if (value.empty()) return option + " needs " + wanted;
    if (value[0] == '-' && (is_folder || value != "-")) {
        return option + " needs " + wanted + ", got '" + value +
               "', which looks like an option (for a name that starts with '-', write ./" + value +
               ")";
    }
    return {};
}

// Checks the movie's file name and reads its frame interval and rate into the options; an empty
// string or the problem.
std::string parse_movie_settings(const std::string& every_text, const std::string& fps_text,
                                 HeadlessOptions& options) {
    const auto container = movie_container(options.movie_path);
    if (!container) {
        return "--movie needs a file name ending in .mp4, .webm or .gif, got '" +
               options.movie_path + "'";
    }
    const auto every = parse_unsigned(every_text, std::numeric_limits<std::int64_t>::max());
    if (!every || *every == 0) {
        return "--movie-every must be a whole number of steps, 1 or more, got '" + every_text + "'";
    }
    const bool gif = container == MovieContainer::gif;
    const unsigned limit = gif ? max_gif_fps : max_movie_fps;
    const auto fps = parse_unsigned(fps_text, limit);
    if (!fps || *fps == 0) {
        return "--fps must be a whole number from 1 to " + std::to_string(limit) +
               (gif ? " for a GIF (its frame delays are whole hundredths of a second, and "
                      "browsers slow down shorter ones)"
                    : "") +
               ", got '" + fps_text + "'";
    }
    options.movie_every = *every;
    options.movie_fps = static_cast<unsigned>(*fps);
    return {};
}

}  // namespace

ParseOutcome parse_headless_options(int argc, const char* const* argv) {
    CLI::App app{
        "Runs the disc model without a window and writes its state and picture.\n"
        "Start-up as the window program (parameters, seed, centre marker, population), then\n"
        "STEPS steps of advancing and drawing every particle."};
    app.name("discsim-headless");

    std::string seed_text;
    std::string steps_text = "1000";
    std::string bench_seconds_text;
    std::vector<std::string> settings;
    HeadlessOptions options;

    app.add_option("--seed", seed_text, "random seed, 0 to 4294967295 (default: from the clock)");
    app.add_option("--steps", steps_text,
                   "steps to run (default 1000; 0 stops right after the population is drawn)");
    app.add_option("--state", options.state_path,
                   "write the particle state as CSV to this file (- for standard output)");
    app.add_option("--frame", options.frame_path,
                   "write the picture as a 1280x768 PNG to this file (- for standard output)");
    app.add_option("--observe", options.observe_dir,
                   "observe the disc and write, after the run, the line profile, delay histogram,\n"
                   "velocity-delay map and summary (CSV, JSON) and their plots (PNG, drawn by\n"
                   "gnuplot) into this folder, created if missing; with --bench, no folder: time\n"
                   "the observed steps")
        ->type_name("DIR")
        ->expected(0, 1);
    std::string every_text = std::to_string(default_movie_every);
    std::string fps_text = std::to_string(default_movie_fps);
    auto* movie =
        app.add_option("--movie", options.movie_path,
                       "make a movie of the run with ffmpeg: .mp4 (H.264), .webm (VP9) or .gif,\n"
                       "by the extension; its frames are the picture before the first step,\n"
                       "after every --movie-every steps, and after the last step")
            ->type_name("FILE");
    app.add_option("--movie-every", every_text,
                   "steps between the movie's frames (default " + every_text + ")")
        ->type_name("K")
        ->needs(movie);
    app.add_option("--fps", fps_text,
                   "the movie's frames per second, 1 to " + std::to_string(max_movie_fps) +
                       ", a GIF's up to " + std::to_string(max_gif_fps) + " (default " + fps_text +
                       ")")
        ->type_name("N")
        ->needs(movie);
    std::string velocity_range_text, delay_range_text;
    app.add_option("--plot-velocity-range", velocity_range_text,
                   "draw the --observe plots over these velocities, LO,HI (default: the central "
                   "range holding 99.9 % of the weight), to compare the plots of several runs")
        ->type_name("LO,HI")
        ->needs("--observe");
    app.add_option("--plot-delay-range", delay_range_text,
                   "draw the --observe plots over these delays, LO,HI (default as above)")
        ->type_name("LO,HI")
        ->needs("--observe");
    app.add_option(
           "--set", settings,
           "override a model parameter, NAME=VALUE (repeatable); names: " + known_parameter_names())
        ->allow_extra_args(false);
    app.add_flag("--bench", options.bench,
                 "instead of a run, time the plain and the fast step side by side for about "
                 "3 seconds and print their steps per second, their ratio and whether their "
                 "results were identical (takes --seed and --set; with --observe, both steps "
                 "observe)")
        ->excludes("--steps")
        ->excludes("--state")
        ->excludes("--frame")
        ->excludes("--movie");
    app.add_option("--bench-seconds", bench_seconds_text,
                   "how long --bench measures, in seconds (default 3; more gives steadier figures)")
        ->needs("--bench");
    app.set_version_flag("--version", std::string("discsim-headless ") + program_version,
                         "print the version and exit");

    ParseOutcome outcome;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        outcome.message = app.help();
        return outcome;
    } catch (const CLI::CallForVersion& e) {
        outcome.message = std::string(e.what()) + "\n";
        return outcome;
    } catch (const CLI::ParseError& e) {
        outcome.exit_status = 2;
        outcome.message = e.what();
        return outcome;
    }

    if (!seed_text.empty() || app.count("--seed") > 0) {
        const auto seed = parse_unsigned(seed_text, std::numeric_limits<std::uint32_t>::max());
        if (!seed) {
            outcome.exit_status = 2;
            outcome.message =
                "--seed must be a whole number from 0 to 4294967295, got '" + seed_text + "'";
            return outcome;
        }
        options.seed = static_cast<std::uint32_t>(*seed);
    }
    const auto steps = parse_unsigned(steps_text, std::numeric_limits<std::int64_t>::max());
    if (!steps) {
        outcome.exit_status = 2;
        outcome.message =
            "--steps must be a whole number of steps, 0 or more, got '" + steps_text + "'";
        return outcome;
    }
    options.steps = *steps;
    if (app.count("--bench-seconds") > 0) {
        std::string not_a_number;
        const auto seconds = parse_float(bench_seconds_text, not_a_number);
        if (!seconds || !(*seconds > 0.0f) || *seconds > 86400.0f) {
            outcome.exit_status = 2;
            outcome.message =
                "--bench-seconds must be a number of seconds above 0, at most a day, got '" +
                bench_seconds_text + "'";
            return outcome;
        }
        options.bench_seconds = *seconds;
    }
    const bool observe = app.count("--observe") > 0;
    if (options.bench && observe && !options.observe_dir.empty()) {
        outcome.exit_status = 2;
        outcome.message =
            "--bench --observe takes no folder: it times the observed steps and "
            "writes nothing";
        return outcome;
    }
    for (const auto& [option, value, is_folder] :
         {std::tuple{"--state", &options.state_path, false},
          {"--frame", &options.frame_path, false},
          {"--observe", &options.observe_dir, true},
          {"--movie", &options.movie_path, false}}) {
        // --bench --observe names no folder: it only times the observed steps.
        if (app.count(option) == 0 || (options.bench && value == &options.observe_dir)) continue;
        std::string problem = path_problem(option, *value, is_folder);
        if (!problem.empty()) {
            outcome.exit_status = 2;
            outcome.message = std::move(problem);
            return outcome;
        }
    }
    if (app.count("--movie") > 0) {
        outcome.message = parse_movie_settings(every_text, fps_text, options);
        if (!outcome.message.empty()) {
            outcome.exit_status = 2;
            return outcome;
        }
    }
    for (auto [text, range, name] :
         {std::tuple{&velocity_range_text, &options.plot_ranges.velocity, "--plot-velocity-range"},
          std::tuple{&delay_range_text, &options.plot_ranges.delay, "--plot-delay-range"}}) {
        if (app.count(name) == 0) continue;
        *range = parse_plot_range(*text);
        if (!*range) {
            outcome.exit_status = 2;
            outcome.message = std::string(name) +
                              " expects LO,HI, two finite numbers with LO below HI, got '" + *text +
                              "'";
            return outcome;
        }
    }
    if (observe) options.observer.emplace();
    ObservationParameters* observer = options.observer ? &*options.observer : nullptr;
    for (const auto& s : settings) {
        std::string problem = apply_parameter_setting(options.params, observer, s);
        if (!problem.empty()) {
            outcome.exit_status = 2;
            outcome.message = problem;
            return outcome;
        }
    }
    std::string problem = run_parameters_problem(options.params, observer);
    if (!problem.empty()) {
        outcome.exit_status = 2;
        outcome.message = std::move(problem);
        return outcome;
    }
    outcome.options = std::move(options);
    return outcome;
}

}  // namespace discsim
