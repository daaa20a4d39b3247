/*
 * Turns the command line into HeadlessOptions, or into a message with an exit status. CLI11 reads
 * every option as plain text into RawOptions, and the long names of the options that appeared are
 * collected into given. options_from then runs one reader per family of options in a fixed order;
 * each reader checks its values and fills HeadlessOptions, and the first problem stops the chain.
 * The order matters because later readers overwrite earlier results: read_echo and read_campaign
 * replace the params and observer that read_parameters built, and read_campaign also replaces the
 * seed and steps that read_run_length read. Help and version leave status 0 with a message; a
 * parse error or a refused value gives status 2.
 */
#include "discsim-headless/headless_options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <tuple>

#include "io/campaign_settings.h"
#include "model/parameter_settings.h"
#include "program_version.h"

namespace discsim {

namespace {

// The problem with the value of a file or folder option, or an empty string. A value that starts
// with '-' is taken for an option the user meant, not a name ("--state --frame f.png").
std::string path_problem(const std::string& option, const std::string& value, bool is_folder) {
    const std::string wanted = is_folder ? "a folder name" : "a file name";
    if (value.empty()) return option + " needs " + wanted;
    // A lone "-" is accepted as a file name because it means standard output, but it is never a
    // folder. So "--state -" passes, while "--observe -" and "--frame -x" are refused.
    if (value[0] == '-' && (is_folder || value != "-")) {
        return option + " needs " + wanted + ", got '" + value +
               "', which looks like an option (for a name that starts with '-', write ./" + value +
               ")";
    }
    // An empty result means the value is acceptable; every reader in this file uses the same
    // convention.
    return {};
}

// The command line as given, before any value is checked: texts, paths and which options
// appeared.
struct RawOptions {
    // steps starts as the text "1000", so read_run_length always parses it. An empty seed with no
    // --seed given leaves the seed to the clock.
    std::string seed, steps = "1000", bench_seconds, bench_path;
    // The defaults are kept as text so that the help strings can show them and so they go through
    // the same parsing as values the user types.
    std::string movie_every = std::to_string(default_movie_every);
    std::string fps = std::to_string(default_movie_fps);
    std::string velocity_range, delay_range, helper_timeout;
    std::vector<std::string> settings, echo_settings;
    std::string state_path, frame_path, observe_dir, movie_path, campaign_path;
    bool bench = false;
    // Filled from CLI11's counts after parsing. The readers rely on it to tell an option given
    // with an empty value apart from one that was never given.
    std::set<std::string> given;  // every option that appeared, by its long name ("--seed")

    bool has(const std::string& option) const { return given.count(option) > 0; }
};

// Declares every option of the command line, each read into raw as text.
void declare_options(CLI::App& app, RawOptions& raw) {
    app.add_option("--seed", raw.seed, "random seed, 0 to 4294967295 (default: from the clock)");
    app.add_option("--steps", raw.steps,
                   "steps to run (default 1000; 0 stops right after the population is drawn)");
    app.add_option("--state", raw.state_path,
                   "write the particle state as CSV to this file (- for standard output)");
    app.add_option("--frame", raw.frame_path,
                   "write the picture as a 1280x768 PNG to this file (- for standard output)");
    // expected(0, 1) lets --observe appear without a folder. That is why the later checks look at
    // both has("--observe") and observe_dir.empty(): an empty value is right for --bench and wrong
    // for --echo and --campaign.
    app.add_option("--observe", raw.observe_dir,
                   "observe the disc and write, after the run, the line profile, delay histogram,\n"
                   "velocity-delay map and summary (CSV, JSON) and their plots (PNG, drawn by\n"
                   "gnuplot) into this folder, created if missing; with --bench, no folder: time\n"
                   "the observed steps")
        ->type_name("DIR")
        ->expected(0, 1);
    // The option is kept so that --movie-every and --fps can declare that they need it.
    auto* movie =
        app.add_option("--movie", raw.movie_path,
                       "make a movie of the run with ffmpeg: .mp4 (H.264), .webm (VP9) or .gif,\n"
                       "by the extension; its frames are the picture before the first step,\n"
                       "after every --movie-every steps, and after the last step")
            ->type_name("FILE");
    app.add_option("--movie-every", raw.movie_every,
                   "steps between the movie's frames (default " + raw.movie_every + ")")
        ->type_name("K")
        ->needs(movie);
    app.add_option("--fps", raw.fps,
                   "the movie's frames per second, 1 to " + std::to_string(max_movie_fps) +
                       ", a GIF's up to " + std::to_string(max_gif_fps) + " (default " + raw.fps +
                       ")")
        ->type_name("N")
        ->needs(movie);
    app.add_option("--plot-velocity-range", raw.velocity_range,
                   "draw the --observe plots over these velocities, LO,HI (default: the central "
                   "range holding 99.9 % of the weight), to compare the plots of several runs")
        ->type_name("LO,HI")
        ->needs("--observe");
    app.add_option("--plot-delay-range", raw.delay_range,
                   "draw the --observe plots over these delays, LO,HI (default as above)")
        ->type_name("LO,HI")
        ->needs("--observe");
    app.add_option("--helper-timeout", raw.helper_timeout,
                   "kill ffmpeg, ffprobe or gnuplot, and fail the run, once it has used no CPU "
                   "time and written nothing for this many seconds (default " +
                       std::to_string(default_helper_quiet_limit.count()) + ")")
        ->type_name("SECONDS");
    // allow_extra_args(false) makes each --set take exactly one NAME=VALUE, so several settings
    // need the option repeated: "--set a=1 --set b=2".
    app.add_option(
           "--set", raw.settings,
           "override a model parameter, NAME=VALUE (repeatable); names: " + known_parameter_names())
        ->allow_extra_args(false);
    app.add_option(
           "--echo", raw.echo_settings,
           "set up the disc as an echo mapper would, NAME=VALUE (repeatable, with --observe "
           "DIR, not with --set): the model run is chosen from it, and the files give lags "
           "in days from the continuum and velocities in km/s, receding positive; NAME one of " +
               known_echo_names())
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    app.add_option("--campaign", raw.campaign_path,
                   "run the mock monitoring campaign this TOML file describes, with --observe DIR: "
                   "its [disc] (the --echo names) and [run] (seed, steps) set up the run, then "
                   "its [continuum] is echoed through the run's transfer function, observed at "
                   "the [campaign]'s epochs, and the [iccf] lags are measured with FR/RSS "
                   "errors; the light curves, lags and plots go into DIR with the echo's files")
        ->type_name("FILE.toml");
    // These exclusions are enforced by CLI11 during parsing. A clash therefore arrives as a
    // ParseError with status 2, before any reader runs.
    app.add_flag("--bench", raw.bench,
                 "instead of a run, time the plain and the fast step side by side for about "
                 "3 seconds and print their steps per second, their ratio and whether their "
                 "results were identical (takes --seed and --set; with --observe, both steps "
                 "observe)")
        ->excludes("--steps")
        ->excludes("--state")
        ->excludes("--frame")
        ->excludes("--movie");
    app.add_option("--bench-seconds", raw.bench_seconds,
                   "how long --bench measures, in seconds (default 3; more gives steadier figures)")
        ->needs("--bench");
    app.add_option("--bench-path", raw.bench_path,
                   "the path --bench times against the plain step: sse2, avx2, avx512 or plain, "
                   "one this processor runs (default: the widest it runs)")
        ->type_name("NAME")
        ->needs("--bench");
    // CLI11 signals this flag by throwing CallForVersion, which is caught in
    // parse_headless_options.
    app.set_version_flag("--version", std::string("discsim-headless ") + program_version,
                         "print the version and exit");
}

// Reads --seed and --steps; an empty string or the problem.
std::string read_run_length(const RawOptions& raw, HeadlessOptions& options) {
    // The has() check makes a --seed given an empty value go through the parse and be reported,
    // instead of falling back to the clock.
    if (!raw.seed.empty() || raw.has("--seed")) {
        // The bound is the largest uint32, which matches the range the message names and the cast
        // below.
        const auto seed = parse_unsigned(raw.seed, std::numeric_limits<std::uint32_t>::max());
        if (!seed)
            return "--seed must be a whole number from 0 to 4294967295, got '" + raw.seed + "'";
        options.seed = static_cast<std::uint32_t>(*seed);
    }
    const auto steps = parse_unsigned(raw.steps, std::numeric_limits<std::int64_t>::max());
    if (!steps)
        return "--steps must be a whole number of steps, 0 or more, got '" + raw.steps + "'";
    options.steps = *steps;
    return {};
}

// Reads --bench, --bench-seconds and --bench-path; an empty string or the problem.
std::string read_bench(const RawOptions& raw, HeadlessOptions& options) {
    options.bench = raw.bench;
    if (raw.has("--bench-seconds")) {
        std::string not_a_number;
        const auto seconds = parse_float(raw.bench_seconds, not_a_number);
        // The test is written in negated form so that a NaN is refused too: NaN > 0 is false, so
        // the condition holds. The upper limit of 86400 is one day in seconds.
        if (!seconds || !(*seconds > 0.0f) || *seconds > 86400.0f) {
            return "--bench-seconds must be a number of seconds above 0, at most a day, got '" +
                   raw.bench_seconds + "'";
        }
        options.bench_seconds = *seconds;
    }
    if (raw.has("--bench-path")) {
        // When the name is not one this processor runs, nothing comes back and the message lists
        // the runnable names joined by ", ".
        const auto path = runnable_instruction_set(raw.bench_path);
        if (!path) {
            std::string runnable;
            for (const InstructionSet set : runnable_instruction_sets())
                runnable += (runnable.empty() ? "" : ", ") + std::string(instruction_set_name(set));
            return "--bench-path must name a path this processor runs (" + runnable + "), got '" +
                   raw.bench_path + "'";
        }
        options.bench_path = *path;
    }
    // "--bench --observe" alone is allowed and makes both steps observe. Only a folder given
    // alongside it is refused.
    if (raw.bench && raw.has("--observe") && !raw.observe_dir.empty())
        return "--bench --observe takes no folder: it times the observed steps and writes nothing";
    return {};
}

// Reads the paths of the files and the folder to write; an empty string or the problem.
std::string read_paths(const RawOptions& raw, HeadlessOptions& options) {
    // The paths are copied before they are checked. If a path is refused, the caller discards the
    // whole options anyway.
    options.state_path = raw.state_path;
    options.frame_path = raw.frame_path;
    options.observe_dir = raw.observe_dir;
    options.movie_path = raw.movie_path;
    // Each entry holds the option name, a pointer to its text and whether it names a folder. The
    // pointer is what picks out the --observe entry below.
    for (const auto& [option, value, is_folder] : {std::tuple{"--state", &raw.state_path, false},
                                                   {"--frame", &raw.frame_path, false},
                                                   {"--observe", &raw.observe_dir, true},
                                                   {"--movie", &raw.movie_path, false}}) {
        // --bench --observe names no folder: it only times the observed steps.
        if (!raw.has(option) || (raw.bench && value == &raw.observe_dir)) continue;
        std::string problem = path_problem(option, *value, is_folder);
        if (!problem.empty()) return problem;
    }
    return {};
}

// Checks the movie's file name and reads its frame interval and rate; an empty string or the
// problem.
std::string read_movie_settings(const RawOptions& raw, HeadlessOptions& options) {
    if (!raw.has("--movie")) return {};
    // The container is chosen from the file extension. Any other extension yields nothing.
    const auto container = movie_container(raw.movie_path);
    if (!container) {
        return "--movie needs a file name ending in .mp4, .webm or .gif, got '" + raw.movie_path +
               "'";
    }
    const auto every = parse_unsigned(raw.movie_every, std::numeric_limits<std::int64_t>::max());
    if (!every || *every == 0) {
        return "--movie-every must be a whole number of steps, 1 or more, got '" + raw.movie_every +
               "'";
    }
    // The fps limit depends on the container. An --fps value that passes for .mp4 can therefore be
    // refused for .gif, whose limit is max_gif_fps.
    const bool gif = container == MovieContainer::gif;
    const unsigned limit = gif ? max_gif_fps : max_movie_fps;
    const auto fps = parse_unsigned(raw.fps, limit);
    if (!fps || *fps == 0) {
        return "--fps must be a whole number from 1 to " + std::to_string(limit) +
               (gif ? " for a GIF (its frame delays are whole hundredths of a second, and "
                      "browsers slow down shorter ones)"
                    : "") +
               ", got '" + raw.fps + "'";
    }
    // The values are stored only after the container, the interval and the rate have all passed
    // their checks.
    options.movie_every = *every;
    options.movie_fps = static_cast<unsigned>(*fps);
    return {};
}

// Reads --helper-timeout; an empty string or the problem.
std::string read_helper_timeout(const RawOptions& raw, HeadlessOptions& options) {
    if (!raw.has("--helper-timeout")) return {};
    std::string not_a_number;
    const auto seconds = parse_float(raw.helper_timeout, not_a_number);
    // As with --bench-seconds, the negated comparison also refuses NaN.
    if (!seconds || !(*seconds >= 0.001f) || *seconds > 86400.0f) {
        return "--helper-timeout must be a number of seconds from 0.001 to a day (86400), got '" +
               raw.helper_timeout + "'";
    }
    // The value is rounded to whole milliseconds. 2.5 gives 2500 ms, and the lower bound 0.001
    // gives 1 ms, so the timeout is never zero.
    options.helper_timeout = std::chrono::milliseconds(std::llround(*seconds * 1000.0));
    return {};
}

// Reads the fixed ranges of the --observe plots; an empty string or the problem.
std::string read_plot_ranges(const RawOptions& raw, HeadlessOptions& options) {
    // Each tuple pairs the text with the range it fills and the option name used in messages. They
    // are taken by value because they hold only pointers.
    for (auto [text, range, name] :
         {std::tuple{&raw.velocity_range, &options.plot_ranges.velocity, "--plot-velocity-range"},
          std::tuple{&raw.delay_range, &options.plot_ranges.delay, "--plot-delay-range"}}) {
        if (!raw.has(name)) continue;
        *range = parse_plot_range(*text);
        // parse_plot_range has already stored its result, including an empty one, through the
        // pointer. An empty result is what signals refusal here.
        if (!*range) {
            return std::string(name) +
                   " expects LO,HI, two finite numbers with LO below HI, got '" + *text + "'";
        }
    }
    return {};
}

// Applies every --set to the model's parameters and, with --observe, the observer's, then makes
// the model's one check of a run's values; an empty string or the problem.
std::string read_parameters(const RawOptions& raw, HeadlessOptions& options) {
    // The observer exists only with --observe. Otherwise it stays empty and a null pointer is
    // passed for the observer's parameters.
    if (raw.has("--observe")) options.observer.emplace();
    ObservationParameters* observer = options.observer ? &*options.observer : nullptr;
    for (const auto& setting : raw.settings) {
        std::string problem = apply_parameter_setting(options.params, observer, setting);
        if (!problem.empty()) return problem;
    }
    // The combined check runs once, after every --set is applied, so values are judged as a whole
    // set rather than one at a time.
    return run_parameters_problem(options.params, observer);
}

// With --echo: the setup, the model run it chooses, and that run's parameters and observer; an
// empty string or the problem.
std::string read_echo(const RawOptions& raw, HeadlessOptions& options) {
    if (!raw.has("--echo")) return {};
    // --set is refused outright rather than merged, because the echo model replaces the
    // parameters.
    if (raw.has("--set"))
        return "--echo chooses every model parameter itself: it does not take --set";
    if (!raw.has("--observe") || raw.observe_dir.empty())
        return "--echo needs --observe DIR, the folder for the echo's files";
    EchoSetup setup;
    for (const auto& setting : raw.echo_settings) {
        std::string problem = apply_echo_setting(setup, setting);
        if (!problem.empty()) return "--echo: " + problem;
    }
    std::string problem;
    // echo_model reports its problem through the string, and an empty string means the model was
    // built.
    options.echo = echo_model(setup, problem);
    if (!problem.empty()) return "--echo: " + problem;
    // This overwrites the params and observer from read_parameters. Since --set is refused here,
    // those held only the shipped values.
    options.params = options.echo->params;
    options.observer = options.echo->observation;
    return {};
}

// With --campaign: the file read, its disc's model run chosen and the campaign checked against
// it, all before the run; an empty string or the problem.
std::string read_campaign(const RawOptions& raw, HeadlessOptions& options) {
    if (!raw.has("--campaign")) return {};
    const std::string& path = raw.campaign_path;
    if (std::string problem = path_problem("--campaign", path, false); !problem.empty())
        return problem;
    // The checks run in this order, so when several options clash, the message names the first one
    // in the list.
    for (const char* other : {"--echo", "--set"})
        if (raw.has(other))
            return std::string(
                       "--campaign FILE sets up the disc from its [disc] table: it does "
                       "not take ") +
                   other;
    // read_run_length has already run with the default steps; the values from the file replace
    // them below.
    for (const char* other : {"--seed", "--steps"})
        if (raw.has(other))
            return std::string(
                       "--campaign FILE takes the run's seed and steps from its [run] "
                       "table: it does not take ") +
                   other;
    if (raw.bench) return "--campaign runs a campaign: it does not take --bench";
    if (!raw.has("--observe") || raw.observe_dir.empty())
        return "--campaign needs --observe DIR, the folder for its files";
    // The outer handler covers reading the file and building the model. The inner one catches only
    // check_campaign's refusal so that its message can carry the path.
    try {
        const CampaignFileSettings file = read_campaign_settings(path);
        std::string problem;
        const EchoModel model = echo_model(file.disc, problem);
        if (!problem.empty()) return "--campaign: " + path + ": [disc] " + problem;
        try {
            check_campaign(file.campaign, model);
        } catch (const std::invalid_argument& e) {
            return "--campaign: " + path + ": " + e.what();
        }
        // Nothing from the file is stored until the disc model and the campaign check have both
        // succeeded.
        options.seed = file.seed;
        options.steps = file.steps;
        options.echo = model;
        options.params = model.params;
        options.observer = model.observation;
        options.campaign = file.campaign;
    } catch (const std::invalid_argument& e) {
        return std::string("--campaign: ") + e.what();
    }
    return {};
}

// The options from the raw command line, each family checked in turn; nothing, with the first
// problem in problem, when one is refused.
std::optional<HeadlessOptions> options_from(const RawOptions& raw, std::string& problem) {
    HeadlessOptions options;
    // The readers run in this order because read_echo and read_campaign must overwrite what
    // read_run_length and read_parameters set.
    for (const auto read :
         {read_run_length, read_bench, read_paths, read_movie_settings, read_helper_timeout,
          read_plot_ranges, read_parameters, read_echo, read_campaign}) {
        // problem is overwritten on each pass, so on success it ends as the empty string returned
        // by the last reader.
        problem = read(raw, options);
        if (!problem.empty()) return std::nullopt;
    }
    return options;
}

}  // namespace

// This is the only entry point: it declares the options, parses them, records which appeared and
// hands over to the readers.
ParseOutcome parse_headless_options(int argc, const char* const* argv) {
    CLI::App app{
        "Runs the disc model without a window and writes its state and picture.\n"
        "Start-up as the window program (parameters, seed, centre marker, population), then\n"
        "STEPS steps of advancing and drawing every particle."};
    app.name("discsim-headless");
    RawOptions raw;
    declare_options(app, raw);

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
        // A CLI11 error, such as an unknown option or one excluded by --bench, gives status 2 with
        // CLI11's own text.
        outcome.exit_status = 2;
        outcome.message = e.what();
        return outcome;
    }
    // get_lnames gives long names without their dashes, so "--" is prepended to match keys such as
    // "--seed". Only options with a nonzero count are recorded.
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() == 0) continue;
        for (const auto& name : option->get_lnames())
            raw.given.insert("--" + name);
    }

    outcome.options = options_from(raw, outcome.message);
    // Any refused value leaves options empty, and status 2 tells main to print the message as an
    // error.
    if (!outcome.options) outcome.exit_status = 2;
    return outcome;
}

}  // namespace discsim
