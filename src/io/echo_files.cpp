/*
 * Plans, writes and commits an echo run's folder through an OutputSet. plan_echo_files registers
 * the folder and each file so the set can open them together. write_echo_files fills the open
 * streams in a fixed order and stops at the first failure. write_echo_folder runs these steps,
 * draws the pictures with gnuplot and commits only when every step has succeeded.
 */
#include "io/echo_files.h"

#include <filesystem>

#include "io/child_process.h"
#include "io/physical_exports.h"

namespace discsim {

bool plan_echo_files(OutputSet& outputs, const std::string& folder, const std::string& owner,
                     EchoFiles& f) {
    if (!outputs.plan_folder(folder, owner)) return false;
    const std::filesystem::path dir(folder);
    const auto plan = [&](const char* name) { return outputs.plan((dir / name).string(), owner); };
    // The && chain stops at the first plan that fails; later fields are left as they were.
    if (!((f.transfer_function = plan("transfer_function.csv")) &&
          (f.line_profile = plan("line_profile.csv")) &&
          (f.velocity_delay = plan("velocity_delay.csv")) && (f.summary = plan("summary.json")) &&
          (f.fits = plan("echo.fits")) && (f.script = plan("plots.gp"))))
        return false;
    // Plots are planned in echo_plot_names order, the order the script draws them in.
    for (std::size_t i = 0; i < f.plots.size(); ++i) {
        if (!(f.plots[i] = plan(echo_plot_names[i]))) return false;
    }
    return true;
}

std::string write_echo_files(EchoFiles& f, const RunRecord& run, const EchoModel& m,
                             const PhysicalEcho& e) {
    // A failed write is reported by the file's own write_failure text.
    const auto named = [](OutputFile* file, bool written) {
        return written ? std::string() : file->write_failure();
    };
    std::string problem =
        named(f.transfer_function, write_transfer_function_csv(f.transfer_function->stream(), e));
    if (problem.empty())
        problem =
            named(f.line_profile, write_physical_line_profile_csv(f.line_profile->stream(), e));
    if (problem.empty())
        problem = named(f.velocity_delay, write_physical_map_csv(f.velocity_delay->stream(), e));
    if (problem.empty())
        problem = named(f.summary, write_echo_summary_json(f.summary->stream(), run, m, e));
    if (problem.empty()) {
        problem = write_physical_echo_fits(f.fits->stream(), run, m, e);
        // The FITS writer returns its own problem text; the stream's error flag is checked
        // afterwards to catch failed writes it did not report.
        if (problem.empty() && std::ferror(f.fits->stream())) problem = f.fits->write_failure();
    }
    if (problem.empty()) {
        const std::string script = echo_gnuplot_script(run, m, e);
        // fputs returns a non-negative value on success and EOF on failure.
        problem = named(f.script, std::fputs(script.c_str(), f.script->stream()) >= 0);
    }
    return problem;
}

PlotScript echo_plot_script() {
    return {"plots.gp", {std::begin(echo_plot_names), std::end(echo_plot_names)}, {}, 0};
}

std::string write_echo_folder(const std::string& folder, const RunRecord& run,
                              const EchoModel& model, const PhysicalEcho& echo) {
    OutputSet outputs;
    EchoFiles files{};
    if (!plan_echo_files(outputs, folder, "write", files) || !outputs.open())
        return outputs.error();
    if (std::string problem = write_echo_files(files, run, model, echo); !problem.empty())
        return problem;
    bool plotted = false;
    const PlotScript script = echo_plot_script();
    Gnuplot gnuplot;
    const std::string plot_problem = draw_set_plots(outputs, gnuplot, {&script, 1}, files.plots,
                                                    folder, default_helper_quiet_limit, plotted);
    if (!plot_problem.empty()) return plot_problem;
    // Committing comes last, after every file is written and the plots are drawn without a
    // problem.
    if (!outputs.commit()) return outputs.error();
    return {};
}

}  // namespace discsim
