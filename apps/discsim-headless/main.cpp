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
#include "io/campaign_files.h"
#include "io/echo_campaign.h"
#include "io/echo_files.h"
#include "io/exports.h"
#include "io/fits_export.h"
#include "io/movie_writer.h"
#include "io/observation_exports.h"
#include "io/observation_plots.h"
#include "io/output_file.h"
#include "io/plot_drawing.h"
#include "io/run_provenance.h"
#include "model/echo_products.h"
#include "model/observation_warnings.h"
#include "model/physical_echo.h"
#include "render/disc_run.h"

namespace discsim {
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
    OutputFile *line_profile, *delay_hist, *velocity_delay, *summary, *script;
    OutputFile *delay_response, *velocity_response, *fits;
    std::array<OutputFile*, std::size(plot_names)> plots;
};

// Plans the folder and every file in it; false with the set's error.
bool plan_observe_files(OutputSet& outputs, const std::string& folder, ObserveFiles& f) {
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
        if (!(f.plots[i] = plan(plot_names[i]))) return false;
    }
    return true;
}

// Writes every data file and the plot script; an empty string or the problem.
std::string write_observation(ObserveFiles& f, const RunRecord& run, const Observation& o,
                              const PlotRanges& ranges) {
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
    FitsMapPlace map;
    if (problem.empty()) {
        problem = write_echo_fits(f.fits->stream(), run, o, echo, &map);
        if (problem.empty() && std::ferror(f.fits->stream())) problem = f.fits->write_failure();
    }
    if (problem.empty()) {
        const std::string script = gnuplot_script(run, o, echo, ranges, map);
        problem = named(f.script, std::fputs(script.c_str(), f.script->stream()) >= 0);
    }
    return problem;
}

// Every output of a run, planned and opened before it so that a bad path fails at once, not after
// a long run, and nothing is written when one fails.
struct RunOutputs {
    OutputSet set;
    OutputFile* state = nullptr;
    OutputFile* frame = nullptr;
    OutputFile* movie = nullptr;
    std::optional<ObserveFiles> observe;    // with --observe
    std::optional<EchoFiles> echo;          // with --echo and --observe, in place of observe
    std::optional<CampaignFiles> campaign;  // with --campaign, beside the echo's
    Gnuplot gnuplot;  // for the pictures; last, so that it ends before the temporaries go
};

// With pictures to draw, gnuplot started among the temporaries, to wait for its scripts: its
// start-up overlaps the run. Without gnuplot, nothing.
void start_gnuplot(RunOutputs& outputs) {
    OutputFile* picture = outputs.observe ? outputs.observe->plots.front()
                          : outputs.echo  ? outputs.echo->plots.front()
                                          : nullptr;
    const auto program = find_gnuplot();
    // The echo's scripts, and the campaign's, are drawn one after the other by one gnuplot.
    const std::size_t count = outputs.observe ? gnuplots_named(observation_plot_scripts()) : 1;
    if (picture != nullptr && program)
        outputs.gnuplot.start(
            *program, std::filesystem::path(picture->write_path()).parent_path().string(), count);
}

// Plans and opens every output the options name; false with the set's error.
bool plan_outputs(const HeadlessOptions& opt, RunOutputs& out) {
    if (opt.echo) {
        if (!plan_echo_files(out.set, opt.observe_dir, "--observe", out.echo.emplace()))
            return false;
        if (opt.campaign &&
            !plan_campaign_files(out.set, opt.observe_dir, "--observe", out.campaign.emplace()))
            return false;
    } else if (!opt.observe_dir.empty() &&
               !plan_observe_files(out.set, opt.observe_dir, out.observe.emplace())) {
        return false;
    }
    if (!opt.state_path.empty() && !(out.state = out.set.plan(opt.state_path, "--state")))
        return false;
    if (!opt.frame_path.empty() && !(out.frame = out.set.plan(opt.frame_path, "--frame")))
        return false;
    if (!opt.movie_path.empty() && !(out.movie = out.set.plan(opt.movie_path, "--movie")))
        return false;
    return out.set.open();
}

// Runs every step with the progress bar, giving the movie its frames as they are drawn (the first
// before the first step), then finishes the movie; an empty string or the problem.
std::string run_and_film(DiscRun& disc, const HeadlessOptions& opt, MovieWriter& movie) {
    const auto film = [&](std::uint64_t step) {
        return !movie.is_open() || !movie_frame_due(step, opt.movie_every, opt.steps) ||
               movie.add_frame(disc.surface());
    };
    if (!film(0)) return movie.error();
    ProgressBar progress(opt.steps);
    for (std::uint64_t step = 1; step <= opt.steps; ++step) {
        disc.step();
        if (!film(step)) return movie.error();
        progress.update(step);
    }
    if (movie.is_open()) {
        progress.finishing("finishing the movie");
        if (!movie.finish()) return movie.error();
    }
    progress.finish();
    return {};
}

// Draws the plots of --observe (see draw_set_plots); gnuplot's problem, or an empty string.
std::string draw_observe_plots(RunOutputs& outputs, const HeadlessOptions& opt, bool& plotted) {
    return draw_set_plots(outputs.set, outputs.gnuplot, observation_plot_scripts(),
                          outputs.observe->plots, opt.observe_dir, opt.helper_timeout, plotted);
}

// The campaign on the echo, with a progress bar over its FR/RSS realisations, and its files
// written; an empty string or the problem.
std::string run_campaign(const HeadlessOptions& opt, CampaignFiles& files, const RunRecord& run,
                         const PhysicalEcho& echo) {
    EchoCampaign campaign;
    try {
        ProgressBar progress(campaign_realisations(*opt.campaign), "realisations");
        campaign = run_echo_campaign(echo, *opt.campaign,
                                     [&](std::size_t done, std::size_t) { progress.report(done); });
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return write_campaign_files(files, run, *opt.echo, *opt.campaign, campaign);
}

// The files of an echo run, and of its campaign when there is one, with their pictures drawn
// among the temporaries; an empty string or the problem (gnuplot's among them, so that a failing
// gnuplot puts nothing of the run in place). plotted tells whether it drew every picture.
std::string write_echo_run(const HeadlessOptions& opt, RunOutputs& outputs, const RunRecord& run,
                           const Observation& observation, bool& plotted) {
    const PhysicalEcho echo = physical_echo(observation, *opt.echo);
    for (const auto& warning : echo.warnings)
        say("warning: " + warning);
    std::string problem = write_echo_files(*outputs.echo, run, *opt.echo, echo);
    if (problem.empty() && outputs.campaign)
        problem = run_campaign(opt, *outputs.campaign, run, echo);
    if (!problem.empty()) return problem;
    // One gnuplot draws the echo's pictures and the campaign's.
    std::vector<PlotScript> scripts{echo_plot_script()};
    std::vector<OutputFile*> pictures(outputs.echo->plots.begin(), outputs.echo->plots.end());
    if (outputs.campaign) {
        scripts.push_back(campaign_plot_script(*outputs.campaign));
        for (OutputFile* picture : outputs.campaign->plots)
            if (!picture->withdrawn()) pictures.push_back(picture);
    }
    return draw_set_plots(outputs.set, outputs.gnuplot, scripts, pictures, opt.observe_dir,
                          opt.helper_timeout, plotted);
}

// --bench: the plain and the fast step side by side, their figures on standard output.
int bench_steps(const HeadlessOptions& opt) {
    const StepComparison c =
        compare_steps(opt.params, opt.seed, opt.bench_seconds, opt.observer, opt.bench_path);
    print_comparison(stdout, c);
    if (!c.identical) return fail("the fast step's results differ from the plain step's");
    return finish_stdout();
}

// A run: its outputs planned, the steps run, every output written and put in place together.
int run_and_write(const HeadlessOptions& opt, std::vector<std::string> command_line) {
    RunOutputs outputs;
    if (!plan_outputs(opt, outputs)) return fail(outputs.set.error());
    // ffmpeg is found and started before the run, so neither a missing ffmpeg nor a bad path
    // costs a run; it writes into the movie's temporary, put in place with the other outputs.
    MovieWriter movie;
    if (outputs.movie && !movie.open(*outputs.movie, opt.movie_fps, opt.helper_timeout))
        return fail(movie.error());

    start_gnuplot(outputs);

    DiscRun disc(opt.params, opt.seed, opt.observer);
    if (!opt.seed)
        say("seeded from the clock: seed " + std::to_string(disc.seed()) + " (--seed " +
            std::to_string(disc.seed()) + " repeats this run)");
    const RunRecord run{opt.steps,    disc.state().particles.count, disc.seed(), disc.params(),
                        opt.observer, std::move(command_line)};
    if (const std::string problem = run_and_film(disc, opt, movie); !problem.empty())
        return fail(problem);

    if (outputs.state && !write_state_csv(outputs.state->stream(), disc.state().particles))
        return fail(outputs.state->write_failure());
    if (outputs.frame && !write_frame_png(outputs.frame->stream(), disc.surface(), frame_text(run)))
        return fail(outputs.frame->write_failure());
    // The data are the result; the pictures need gnuplot, which may be missing: then the run
    // still succeeds, and says plainly that no pictures were drawn.
    bool plotted = false;
    if (outputs.observe) {
        for (const auto& warning : observation_warnings(disc.params(), *disc.observation()))
            say("warning: " + warning);
        const std::string problem =
            write_observation(*outputs.observe, run, *disc.observation(), opt.plot_ranges);
        if (!problem.empty()) return fail(problem);
        // A helper that fails leaves nothing of the run in place: not the data either.
        const std::string plot_problem = draw_observe_plots(outputs, opt, plotted);
        if (!plot_problem.empty()) return fail(plot_problem);
    }
    if (outputs.echo) {
        const std::string problem = write_echo_run(opt, outputs, run, *disc.observation(), plotted);
        if (!problem.empty()) return fail(problem);
    }

    if (!outputs.set.commit()) return fail(outputs.set.error());
    if ((outputs.observe || outputs.echo) && !plotted) {
        say("gnuplot not found: wrote the CSV and JSON files in " + opt.observe_dir +
            " but no plots (install gnuplot, then run 'gnuplot plots.gp' there" +
            (outputs.campaign ? ", and 'gnuplot campaign.gp'" : "") + ")");
    }
    return 0;
}

}  // namespace
}  // namespace discsim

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
    if (parsed.options->bench) return bench_steps(*parsed.options);
    return run_and_write(*parsed.options, std::vector<std::string>(argv, argv + argc));
}
