// discsim-headless: the disc model without a window, for scripting, measuring and export.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "discsim-headless/headless_options.h"
#include "discsim-headless/progress_bar.h"
#include "discsim-headless/step_comparison.h"
#include "io/exports.h"
#include "io/fits_export.h"
#include "io/movie_writer.h"
#include "io/observation_exports.h"
#include "io/observation_plots.h"
#include "io/output_file.h"
#include "io/run_provenance.h"
#include "model/echo_products.h"
#include "render/disc_run.h"

namespace {

// One line on stderr, whatever the message holds: control characters (a newline in a value, say)
// are shown as escapes.
void say(const std::string& message) {
    std::string line;
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            line += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            line += escape;
        } else {
            line += c;
        }
    }
    std::fprintf(stderr, "discsim-headless: %s\n", line.c_str());
}

int fail(const std::string& message) {
    say(message);
    return 2;
}

// Standard output flushed; a write to it that failed fails the program.
int finish_stdout() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return fail(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
    return 0;
}

// The files of --observe, all planned before the run and put in place together after it.
struct ObserveFiles {
    discsim::OutputFile *line_profile, *delay_hist, *velocity_delay, *summary, *script;
    discsim::OutputFile *delay_response, *velocity_response, *fits;
    std::array<discsim::OutputFile*, std::size(discsim::plot_names)> plots;
};

// Plans the folder and every file in it; false with the set's error.
bool plan_observe_files(discsim::OutputSet& outputs, const std::string& folder, ObserveFiles& f) {
    if (!outputs.plan_folder(folder, "--observe")) return false;
    const std::filesystem::path dir(folder);
    const auto plan = [&](const char* name) {
        return outputs.plan((dir / name).string(), "--observe");
    };
    if (!(f.line_profile = plan("line_profile.csv")) || !(f.delay_hist = plan("delay_hist.csv")) ||
        !(f.velocity_delay = plan("velocity_delay.csv")) || !(f.summary = plan("summary.json")) ||
        !(f.script = plan("plots.gp")) || !(f.delay_response = plan("delay_response.csv")) ||
        !(f.velocity_response = plan("velocity_response.csv")) || !(f.fits = plan("echo.fits")))
        return false;
    for (std::size_t i = 0; i < f.plots.size(); ++i) {
        if (!(f.plots[i] = plan(discsim::plot_names[i]))) return false;
    }
    return true;
}

// Writes every data file and the plot script; an empty string or the problem.
std::string write_observation(ObserveFiles& f, const discsim::RunRecord& run,
                              const discsim::Observation& o, const discsim::PlotRanges& ranges) {
    using namespace discsim;
    const EchoProducts echo = echo_products(o);
    const auto named = [](OutputFile* file, bool written) {
        return written ? std::string() : file->write_failure();
    };
    std::string problem =
        named(f.line_profile, write_line_profile_csv(f.line_profile->stream(), o));
    if (problem.empty())
        problem = named(f.delay_hist, write_delay_hist_csv(f.delay_hist->stream(), o));
    if (problem.empty())
        problem = named(f.velocity_delay, write_velocity_delay_csv(f.velocity_delay->stream(), o));
    if (problem.empty())
        problem = named(f.summary, write_summary_json(f.summary->stream(), run, o, echo));
    if (problem.empty()) {
        problem =
            named(f.delay_response, write_delay_response_csv(f.delay_response->stream(), echo));
    }
    if (problem.empty()) {
        problem = named(f.velocity_response,
                        write_velocity_response_csv(f.velocity_response->stream(), echo));
    }
    if (problem.empty()) {
        problem = write_echo_fits(f.fits->stream(), run, o, echo);
        if (problem.empty() && std::ferror(f.fits->stream())) problem = f.fits->write_failure();
    }
    if (problem.empty()) {
        const std::string script = gnuplot_script(run, o, echo, ranges);
        problem = named(f.script, std::fputs(script.c_str(), f.script->stream()) >= 0);
    }
    return problem;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace discsim;
    const ParseOutcome parsed = parse_headless_options(argc, argv);
    if (!parsed.options) {
        if (parsed.exit_status == 0) {
            std::fputs(parsed.message.c_str(), stdout);
            return finish_stdout();
        }
        return fail(parsed.message);
    }
    const HeadlessOptions& opt = *parsed.options;

    if (opt.bench) {
        const StepComparison c =
            compare_steps(opt.params, opt.seed, opt.bench_seconds, opt.observer);
        print_comparison(stdout, c);
        if (!c.identical) return fail("the fast step's results differ from the plain step's");
        return finish_stdout();
    }

    // Every output is planned and created before the run, so a bad path fails at once, not
    // after a long run, and nothing is written when one fails.
    OutputSet outputs;
    const bool observing = !opt.observe_dir.empty();
    ObserveFiles observe_files{};
    if (observing && !plan_observe_files(outputs, opt.observe_dir, observe_files))
        return fail(outputs.error());
    OutputFile* state_file = nullptr;
    OutputFile* frame_file = nullptr;
    if (!opt.state_path.empty() && !(state_file = outputs.plan(opt.state_path, "--state")))
        return fail(outputs.error());
    if (!opt.frame_path.empty() && !(frame_file = outputs.plan(opt.frame_path, "--frame")))
        return fail(outputs.error());
    OutputFile* movie_file = nullptr;
    if (!opt.movie_path.empty() && !(movie_file = outputs.plan(opt.movie_path, "--movie")))
        return fail(outputs.error());
    if (!outputs.open()) return fail(outputs.error());

    // ffmpeg is found and started before the run, so neither a missing ffmpeg nor a bad path
    // costs a run; it writes into the movie's temporary, put in place with the other outputs.
    MovieWriter movie;
    if (movie_file && !movie.open(*movie_file, opt.movie_fps)) return fail(movie.error());
    // The movie's frames go to ffmpeg as they are drawn, inside the run and its progress bar.
    const auto film = [&](const Surface& surface, std::uint64_t step) {
        return !movie.is_open() || !movie_frame_due(step, opt.movie_every, opt.steps) ||
               movie.add_frame(surface);
    };

    DiscRun disc(opt.params, opt.seed, opt.observer);
    if (!opt.seed)
        say("seeded from the clock: seed " + std::to_string(disc.seed()) + " (--seed " +
            std::to_string(disc.seed()) + " repeats this run)");
    const RunRecord run{opt.steps,    disc.state().particles.count,
                        disc.seed(),  disc.params(),
                        opt.observer, std::vector<std::string>(argv, argv + argc)};
    if (!film(disc.surface(), 0)) return fail(movie.error());

    ProgressBar progress(opt.steps);
    for (std::uint64_t step = 1; step <= opt.steps; ++step) {
        disc.step();
        if (!film(disc.surface(), step)) return fail(movie.error());
        progress.update(step);
    }
    if (movie.is_open()) {
        progress.finishing("finishing the movie");
        if (!movie.finish()) return fail(movie.error());
    }
    progress.finish();

    if (state_file && !write_state_csv(state_file->stream(), disc.state().particles))
        return fail(state_file->write_failure());
    if (frame_file && !write_frame_png(frame_file->stream(), disc.surface(), frame_text(run)))
        return fail(frame_file->write_failure());

    // The data are the result; the pictures need gnuplot, which may be missing: then the run
    // still succeeds, and says plainly that no pictures were drawn.
    std::string plot_problem;
    bool plotted = false;
    if (observing) {
        const std::string problem =
            write_observation(observe_files, run, *disc.observation(), opt.plot_ranges);
        if (!problem.empty()) return fail(problem);
        const auto gnuplot = find_gnuplot();
        if (gnuplot) {
            // gnuplot reads the data and draws the pictures among the temporaries, under their
            // final names, so that they are put in place with the rest.
            for (auto* file : {observe_files.line_profile, observe_files.delay_hist,
                               observe_files.velocity_delay, observe_files.delay_response,
                               observe_files.velocity_response, observe_files.script})
                std::fflush(file->stream());
            const auto folder =
                std::filesystem::path(observe_files.script->write_path()).parent_path().string();
            plot_problem = draw_plots(*gnuplot, folder, "plots.gp", opt.observe_dir);
            plotted = plot_problem.empty();
        }
        if (!plotted) {
            for (auto* plot : observe_files.plots)
                plot->withdraw();
        }
    }

    if (!outputs.commit()) return fail(outputs.error());
    if (!plot_problem.empty()) return fail(plot_problem);
    if (observing && !plotted) {
        say("gnuplot not found: wrote the CSV and JSON files in " + opt.observe_dir +
            " but no plots (install gnuplot, then run 'gnuplot plots.gp' there)");
    }
    return 0;
}
