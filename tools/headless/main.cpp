// discsim-headless: the disc model without a window, for scripting, measuring and export.
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "display/surface.h"
#include "headless/exports.h"
#include "headless/fits_export.h"
#include "headless/headless_options.h"
#include "headless/movie_writer.h"
#include "headless/observation_exports.h"
#include "headless/observation_plots.h"
#include "headless/output_file.h"
#include "headless/progress_bar.h"
#include "headless/run_provenance.h"
#include "headless/step_comparison.h"
#include "presentation/run_step.h"
#include "presentation/start_up.h"
#include "simulation/echo_products.h"

namespace {

// Prints the message after the program's name on stderr and returns 2, which main returns as it
// is, so every failure exits with status 2.
int fail(const std::string& message) {
    std::fprintf(stderr, "discsim-headless: %s\n", message.c_str());
    return 2;
}

// The files of --observe, each opened before the run and committed after it.
struct ObserveFiles {
    // The pointers from all() follow the same order as the names array in open_observe_files,
    // index by index: reordering one without the other would put each file's data under another
    // file's name.
    discsim::OutputFile line_profile, delay_hist, velocity_delay, summary, script;
    discsim::OutputFile delay_response, velocity_response, fits;
    auto all() {
        return std::array{&line_profile, &delay_hist,     &velocity_delay,    &summary,
                          &script,       &delay_response, &velocity_response, &fits};
    }
};

// Creates the folder and opens every data file in it; an empty string or the problem.
std::string open_observe_files(const std::string& folder, ObserveFiles& files) {
    std::error_code ec;
    // The error_code overloads report filesystem failures instead of throwing, and the
    // is_directory check then makes sure the path names a folder before any file is opened in it.
    std::filesystem::create_directories(folder, ec);
    if (ec) return "cannot create folder " + folder + ": " + ec.message();
    if (!std::filesystem::is_directory(folder, ec))
        return "cannot use " + folder + ": not a folder";
    const std::filesystem::path dir(folder);
    const std::array names{"line_profile.csv",      "delay_hist.csv", "velocity_delay.csv",
                           "summary.json",          "plots.gp",       "delay_response.csv",
                           "velocity_response.csv", "echo.fits"};
    const auto targets = files.all();
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // Stops at the first file that cannot be opened and returns that file's own error text.
        if (!targets[i]->open((dir / names[i]).string())) return targets[i]->error();
    }
    return {};
}

// commit is tried only when the writer reported success; if either step fails and the file holds
// no error text, the message falls back to "cannot write" and the file's path.
std::string commit(discsim::OutputFile& file, bool written) {
    if (written && file.commit()) return {};
    return file.error().empty() ? "cannot write " + file.path() : file.error();
}

// Writes and commits every data file and the plot script; an empty string or the problem.
std::string write_observation(ObserveFiles& f, const discsim::RunRecord& run,
                              const discsim::Observation& o, const discsim::PlotRanges& ranges) {
    using namespace discsim;
    // Worked out once and shared by the summary, both response files, the FITS file and the plot
    // script.
    const EchoProducts echo = echo_products(o);
    // Each later file is written only while no problem has come up, so the first failure is the
    // one reported and the files after it are never committed.
    std::string problem =
        commit(f.line_profile, write_line_profile_csv(f.line_profile.stream(), o));
    if (problem.empty()) {
        problem = commit(f.delay_hist, write_delay_hist_csv(f.delay_hist.stream(), o));
    }
    if (problem.empty()) {
        problem = commit(f.velocity_delay, write_velocity_delay_csv(f.velocity_delay.stream(), o));
    }
    if (problem.empty()) {
        problem = commit(f.summary, write_summary_json(f.summary.stream(), run, o, echo));
    }
    if (problem.empty()) {
        problem =
            commit(f.delay_response, write_delay_response_csv(f.delay_response.stream(), echo));
    }
    if (problem.empty()) {
        problem = commit(f.velocity_response,
                         write_velocity_response_csv(f.velocity_response.stream(), echo));
    }
    if (problem.empty()) {
        // write_echo_fits returns a problem text instead of a flag, so commit is called with
        // written forced to true only after that text comes back empty.
        problem = write_echo_fits(f.fits.stream(), run, o, echo);
        if (problem.empty()) problem = commit(f.fits, true);
    }
    if (problem.empty()) {
        const std::string script = gnuplot_script(run, o, echo, ranges);
        // fputs returns a non-negative value on success and EOF on failure, so the comparison
        // becomes the written flag.
        problem = commit(f.script, std::fputs(script.c_str(), f.script.stream()) >= 0);
    }
    return problem;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace discsim;
    const ParseOutcome parsed = parse_headless_options(argc, argv);
    // No options means parsing ended the run: status 0 is a message such as the help text, printed
    // on stdout; any other status goes through fail, so the process exits with 2 whatever status
    // the parser chose.
    if (!parsed.options) {
        if (parsed.exit_status == 0) {
            std::fputs(parsed.message.c_str(), stdout);
            return 0;
        }
        return fail(parsed.message);
    }
    const HeadlessOptions& opt = *parsed.options;

    // Bench mode runs nothing else and writes no output files: it times both steps and fails only
    // if their results differ.
    if (opt.bench) {
        const StepComparison c = compare_steps(opt.params, opt.seed, opt.bench_seconds);
        print_comparison(stdout, c);
        if (!c.identical) return fail("the fast step's results differ from the plain step's");
        return 0;
    }

    // Outputs are opened before the run, so a bad path fails at once and not after a long run.
    OutputFile state_file;
    OutputFile frame_file;
    // An empty path means that output is not wanted; the write blocks after the run test the same
    // emptiness, so a file is only ever written once it has been opened here.
    if (!opt.state_path.empty() && !state_file.open(opt.state_path))
        return fail(state_file.error());
    if (!opt.frame_path.empty() && !frame_file.open(opt.frame_path))
        return fail(frame_file.error());

    ObserveFiles observe_files;
    // A non-empty folder chooses both the loop that feeds an Observation and the later write and
    // plot stages.
    const bool observing = !opt.observe_dir.empty();
    if (observing) {
        const std::string problem = open_observe_files(opt.observe_dir, observe_files);
        if (!problem.empty()) return fail(problem);
    }

    // ffmpeg is found and started before the run, so neither a missing ffmpeg nor a bad path
    // costs a run.
    MovieWriter movie;
    if (!opt.movie_path.empty() && !movie.open(opt.movie_path, opt.movie_fps))
        return fail(movie.error());
    // The movie's frames go to ffmpeg as they are drawn, inside the run and its progress bar.
    const auto film = [&](const Surface& surface, std::uint64_t step) {
        // True when there is nothing to do (no movie, or movie_frame_due gives this step no
        // frame); otherwise add_frame's result, whose false makes the caller fail with
        // movie.error().
        return !movie.is_open() || !movie_frame_due(step, opt.movie_every, opt.steps) ||
               movie.add_frame(surface);
    };
    // With no movie this is simply true; otherwise it puts a notice on the progress bar and
    // returns whether ffmpeg finished, and both loops call it before progress.finish().
    const auto end_film = [&](ProgressBar& progress) {
        if (!movie.is_open()) return true;
        progress.finishing("finishing the movie");
        return movie.finish();
    };

    auto surface = std::make_unique<Surface>();
    auto state = std::make_unique<DiscState>();
    // Returns the seed actually used, which differs from opt.seed when none was given; the message
    // below prints it so the run can be repeated.
    const std::uint32_t seed = start_disc(*state, *surface, opt.params, opt.seed);
    // Step 0 is the starting disc, offered to the movie before any step is taken.
    if (!film(*surface, 0)) return fail(movie.error());
    if (!opt.seed) {
        std::fprintf(stderr,
                     "discsim-headless: seeded from the clock: seed %u (--seed %u repeats this "
                     "run)\n",
                     seed, seed);
    }
    // Records the parameters held by the state after start_disc, not opt.params, along with the
    // whole command line; the observation stays empty unless the run observes.
    RunRecord run{opt.steps,    state->particles.count,
                  seed,         state->params,
                  std::nullopt, std::vector<std::string>(argv, argv + argc)};
    if (observing) run.observation = opt.observation;

    ProgressBar progress(opt.steps);
    // The two loops differ only in the run_step overload; steps count from 1 so film and the
    // progress bar see the number of steps done, and with 0 steps neither body runs.
    if (observing) {
        // The observer runs in the plain step only.
        Observation observation(state->params, opt.observation, state->particles.count);
        for (std::uint64_t step = 1; step <= opt.steps; ++step) {
            run_step(*state, *surface, observation);
            if (!film(*surface, step)) return fail(movie.error());
            progress.update(step);
        }
        if (!end_film(progress)) return fail(movie.error());
        progress.finish();
        // The observation is written before the state and frame files, so a failure here exits
        // before those are written.
        const std::string problem =
            write_observation(observe_files, run, observation, opt.plot_ranges);
        if (!problem.empty()) return fail(problem);
    } else {
        for (std::uint64_t step = 1; step <= opt.steps; ++step) {
            run_step(*state, *surface);
            if (!film(*surface, step)) return fail(movie.error());
            progress.update(step);
        }
        if (!end_film(progress)) return fail(movie.error());
        progress.finish();
    }

    if (!opt.state_path.empty()) {
        // The same fallback as commit(): the file's own error if it has one, otherwise a plain
        // "cannot write" with the path.
        if (!write_state_csv(state_file.stream(), state->particles) || !state_file.commit()) {
            return fail(state_file.error().empty() ? "cannot write " + opt.state_path
                                                   : state_file.error());
        }
    }
    if (!opt.frame_path.empty()) {
        if (!write_frame_png(frame_file.stream(), *surface, frame_text(run)) ||
            !frame_file.commit()) {
            return fail(frame_file.error().empty() ? "cannot write " + opt.frame_path
                                                   : frame_file.error());
        }
    }

    // The plots come last, after every data file has been committed: a missing gnuplot still ends
    // with status 0, while a failing gnuplot ends with 2.
    if (observing) {
        // The data are the result; the pictures need gnuplot, which may be missing: then the
        // run still succeeds, and says plainly that no pictures were drawn.
        const auto gnuplot = find_gnuplot();
        if (!gnuplot) {
            std::fprintf(stderr,
                         "discsim-headless: gnuplot not found: wrote the CSV and JSON files in %s "
                         "but no plots (install gnuplot, then run 'gnuplot plots.gp' there)\n",
                         opt.observe_dir.c_str());
            return 0;
        }
        // The script name must match the name open_observe_files gave the script, since gnuplot is
        // started inside that folder.
        const std::string problem = draw_plots(*gnuplot, opt.observe_dir, "plots.gp");
        if (!problem.empty()) return fail(problem);
    }
    return 0;
}
