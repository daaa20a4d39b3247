#include "io/observation_exports.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "io/json_provenance.h"
#include "io/number_text.h"
#include "model/observation_warnings.h"
#include "program_version.h"

namespace discsim {

namespace {

template <typename T>
std::optional<HistogramPeak> first_largest(const std::vector<T>& bins) {
    // Bins 1..1000, starting from 0 and replaced only by a strictly larger value.
    std::optional<HistogramPeak> peak;
    double best = 0.0;
    for (int b = 1; b <= bin_count; ++b) {
        const double v = bins[static_cast<std::size_t>(b)];
        if (v > best) {
            best = v;
            peak = HistogramPeak{b, v};
        }
    }
    return peak;
}

// The float as the shortest decimal that reads back to it, so 0.01f is written 0.01.
double shortest(float value) {
    return std::strtod(shortest_text(value).c_str(), nullptr);
}

nlohmann::ordered_json number_or_null(double value) {
    return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::optional<HistogramPeak> line_profile_peak(const Observation& o) {
    return first_largest(o.line_profile);
}

std::optional<HistogramPeak> delay_hist_peak(const Observation& o) {
    return first_largest(o.delay_hist);
}

std::optional<MapExtent> velocity_delay_extent(const Observation& o) {
    // In the order the cells are stored, each profile bin's delays together: read across, the
    // map is millions of scattered reads.
    std::optional<MapExtent> extent;
    for (int v = 0; v < histogram_slots; ++v) {
        for (int d = 0; d < histogram_slots; ++d) {
            if (o.map_cell(d, v) == 0.0) continue;
            if (!extent) extent = MapExtent{d, d, v, v};
            extent->first_delay_bin = std::min(extent->first_delay_bin, d);
            extent->last_delay_bin = std::max(extent->last_delay_bin, d);
            extent->last_profile_bin = v;
        }
    }
    return extent;
}

namespace {

// "a,b,...\n" for the values given, each as "%.17g" writes it: so a bin number comes out as "%d"
// wrote it, as does every whole number below 10^17.
void append_row(std::string& t, std::initializer_list<double> values) {
    for (const double v : values) {
        append_g17(t, v);
        t += ',';
    }
    t.back() = '\n';
}

}  // namespace

bool write_line_profile_csv(std::FILE* out, const Observation& o) {
    TextBlocks rows(out);
    rows.text() = "bin,velocity,weight\n";
    for (int b = 0; b < histogram_slots; ++b) {
        std::string& t = rows.text();
        append_integer(t, b);
        t += ',';
        append_g17(t, profile_bin_velocity(b, o.params.velocity_span));
        t += ',';
        append_g9(t, static_cast<double>(o.line_profile[static_cast<std::size_t>(b)]));
        t += '\n';
        rows.row_done();
    }
    return rows.flush();
}

bool write_delay_hist_csv(std::FILE* out, const Observation& o) {
    TextBlocks rows(out);
    rows.text() = "bin,delay,count\n";
    for (int b = 0; b < histogram_slots; ++b) {
        append_row(rows.text(), {static_cast<double>(b), delay_bin_centre(b, o.source_depth),
                                 o.delay_hist[static_cast<std::size_t>(b)]});
        rows.row_done();
    }
    return rows.flush();
}

bool write_velocity_delay_csv(std::FILE* out, const Observation& o) {
    TextBlocks rows(out);
    rows.text() = "profile_bin,delay_bin,velocity,delay,weight\n";
    const auto e = velocity_delay_extent(o);
    if (!e) return rows.flush();
    // The extent's cells a delay row after another, read in the order they are stored; and each
    // column's velocity written once, not once a row. "%.17g" writes a bin number as "%d" does.
    const std::size_t width =
        static_cast<std::size_t>(e->last_profile_bin - e->first_profile_bin + 1);
    const std::size_t height = static_cast<std::size_t>(e->last_delay_bin - e->first_delay_bin + 1);
    std::vector<double> cells(width * height);
    std::vector<std::string> columns(width);
    for (std::size_t i = 0; i < width; ++i) {
        const int v = e->first_profile_bin + static_cast<int>(i);
        for (std::size_t j = 0; j < height; ++j)
            cells[j * width + i] = o.map_cell(e->first_delay_bin + static_cast<int>(j), v);
        append_g17(columns[i], profile_bin_velocity(v, o.params.velocity_span));
    }
    for (std::size_t j = 0; j < height; ++j) {
        const int d = e->first_delay_bin + static_cast<int>(j);
        std::string delay_bin = ",";
        append_integer(delay_bin, d);
        delay_bin += ',';
        std::string delay = ",";
        append_g17(delay, delay_bin_centre(d, o.source_depth));
        delay += ',';
        for (std::size_t i = 0; i < width; ++i) {
            std::string& t = rows.text();
            append_integer(t, e->first_profile_bin + static_cast<long long>(i));
            t += delay_bin;
            t += columns[i];
            t += delay;
            append_g17(t, cells[j * width + i]);
            t += '\n';
            rows.row_done();
        }
    }
    return rows.flush();
}

namespace {

bool write_response_csv(std::FILE* out, const char* coordinate, const BinAxis& axis,
                        const std::vector<double>& weight, const std::vector<double>& unit) {
    TextBlocks rows(out);
    rows.text() = std::string("bin,") + coordinate + ",weight,unit_sum\n";
    for (std::size_t b = 0; b < weight.size(); ++b) {
        append_row(rows.text(), {static_cast<double>(b), axis.centre[b], weight[b], unit[b]});
        rows.row_done();
    }
    return rows.flush();
}

}  // namespace

bool write_delay_response_csv(std::FILE* out, const EchoProducts& e) {
    return write_response_csv(out, "delay", e.delay_axis, e.delay_response, e.delay_response_unit);
}

bool write_velocity_response_csv(std::FILE* out, const EchoProducts& e) {
    return write_response_csv(out, "velocity", e.velocity_axis, e.velocity_response,
                              e.velocity_response_unit);
}

namespace {

using json = nlohmann::ordered_json;

// What the run was: the program, its command line, seed and size, and every parameter (integers
// as integers, each float as the shortest decimal that reads back to it, so 0.01f is written
// 0.01), then those that differ from their shipped values.
json provenance(const RunRecord& run, const Observation& o) {
    json parameters = json::object();
    json changed = json::object();
    for (const auto& p : parameter_texts(run.params, &o.params)) {
        json value = parameter_json(p);
        if (!p.shipped) changed[p.name] = value;
        parameters[p.name] = std::move(value);
    }
    json summary = run_json(run);
    summary["parameters"] = std::move(parameters);
    summary["changed_parameters"] = std::move(changed);
    return summary;
}

// The units of the measurements and the layout of the histograms' bins.
void add_units_and_bins(json& summary, const Observation& o, const EchoProducts& e) {
    summary["units"] = {
        {"velocity",
         "model velocity units: -(change of depth per step) * velocity_scale / kepler_k"},
        {"delay", "length units: the light-travel path depth + distance from the source point"},
        {"weight", "(1 / length unit)^illum_exponent, summed over particle-steps"},
        {"particle_steps", "count of particle-steps"},
    };
    summary["bins"] = {
        {"count", histogram_slots},
        {"velocity_width", e.velocity_axis.width},
        {"velocity_of_bin_0_centre", e.velocity_axis.centre.front()},
        {"delay_width", e.delay_axis.width},
        {"delay_of_bin_0_lower_edge", delay_bin_lower_edge(0, o.source_depth)},
        {"profile_bins_filled", json::array({2, bin_count - 1})},
        {"delay_bins_filled", json::array({1, bin_count - 1})},
    };
}

// What the observer measured, unweighted and light-weighted, with what each measure means.
void add_measurements(json& summary, const Observation& o, const EchoProducts& e) {
    summary["source_depth"] = shortest(o.source_depth);
    summary["particle_steps"] = o.delay_count;
    summary["delay_sum"] = number_or_null(o.delay_sum);
    summary["mean_delay"] = o.delay_count > 0 ? number_or_null(o.mean_delay) : json(nullptr);
    if (const auto p = line_profile_peak(o)) {
        summary["line_profile_peak"] = {
            {"bin", p->bin},
            {"velocity", profile_bin_velocity(p->bin, o.params.velocity_span)},
            {"weight", p->value}};
    } else {
        summary["line_profile_peak"] = nullptr;
    }
    if (const auto p = delay_hist_peak(o)) {
        summary["delay_hist_peak"] = {{"bin", p->bin},
                                      {"delay", delay_bin_centre(p->bin, o.source_depth)},
                                      {"count", p->value}};
    } else {
        summary["delay_hist_peak"] = nullptr;
    }
    summary["profile_outside_bins"] = o.profile_missed;
    summary["delay_outside_bins"] = o.delay_missed;
    summary["delay_outside_weight"] = number_or_null(o.delay_missed_weight);

    const auto range = [](const CoordinateRange& r) {
        return json::array({number_or_null(r.low), number_or_null(r.high)});
    };
    summary["echo"] = {
        {"total_weight", number_or_null(e.total_weight)},
        {"centroid_lag", number_or_null(e.delay.centroid_lag)},
        {"median_lag", number_or_null(e.delay.median_lag)},
        {"lag_lower_quartile", number_or_null(e.delay.lower_quartile)},
        {"lag_upper_quartile", number_or_null(e.delay.upper_quartile)},
        {"lag_interquartile_range", number_or_null(e.delay.interquartile_range)},
        {"velocity_centroid", number_or_null(e.line.velocity_centroid)},
        {"fwhm", number_or_null(e.line.fwhm)},
        {"sigma_line", number_or_null(e.line.sigma_line)},
        {"delay_range_99_9", range(e.delay_range)},
        {"velocity_range_99_9", range(e.velocity_range)},
    };
    summary["descriptions"] = {
        {"mean_delay",
         "unweighted: the mean of all delays, every particle-step counted once, lit or not"},
        {"delay_hist_peak", "unweighted: the delay bin with the most particle-steps"},
        {"line_profile_peak", "the profile bin with the largest weight (single-precision sums)"},
        {"echo",
         "light-weighted, from the velocity-delay map: centroid, median and quartiles of the "
         "delay response, centroid, FWHM and dispersion (sigma_line) of the line profile, and "
         "the central ranges holding 99.9 % of each one's weight; null when no weight was "
         "mapped"},
    };
}

}  // namespace

bool write_summary_json(std::FILE* out, const RunRecord& run, const Observation& o,
                        const EchoProducts& e) {
    json summary = provenance(run, o);
    add_units_and_bins(summary, o, e);
    add_measurements(summary, o, e);
    summary["warnings"] = observation_warnings(run.params, o);
    // Names come escaped to valid UTF-8 (command_line_utf8); replace only stands guard, so that
    // no text can end the program after its run.
    const std::string text = summary.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    std::fputs(text.c_str(), out);
    return std::ferror(out) == 0;
}

}  // namespace discsim
