// What discsim-headless --observe writes as data: the histograms as CSV and a JSON summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "io/run_provenance.h"
#include "model/disc_parameters.h"
#include "model/echo_products.h"
#include "model/observation.h"

namespace discsim {

// The largest bin over bins 1..1000, the first one when several tie; nothing when all are 0.
struct HistogramPeak {
    int bin = 0;
    double value = 0.0;
};
std::optional<HistogramPeak> line_profile_peak(const Observation& observation);
std::optional<HistogramPeak> delay_hist_peak(const Observation& observation);

// The smallest rectangle of map cells that holds every non-zero cell; nothing when all are 0.
struct MapExtent {
    int first_delay_bin = 0, last_delay_bin = 0;
    int first_profile_bin = 0, last_profile_bin = 0;
};
std::optional<MapExtent> velocity_delay_extent(const Observation& observation);

// Every number is written so that it reads back to the very value it came from: floats with
// %.9g, doubles with %.17g (the JSON with the shortest text that does the same).

// "bin,velocity,weight" for bins 0..1000: the velocity at the bin's centre, the float sum.
bool write_line_profile_csv(std::FILE* out, const Observation& observation);

// "bin,delay,count" for bins 0..1000: the delay at the bin's centre, the particle-steps.
bool write_delay_hist_csv(std::FILE* out, const Observation& observation);

// "profile_bin,delay_bin,velocity,delay,weight" for every cell of the extent, delay rows in
// order: the velocity and the delay at the cell's centre, the summed weight.
bool write_velocity_delay_csv(std::FILE* out, const Observation& observation);

// "bin,delay,weight,unit_sum" for bins 0..1000: Ψ(τ), the light-weighted response, at each
// bin's centre, and the same divided by its sum.
bool write_delay_response_csv(std::FILE* out, const EchoProducts& echo);

// "bin,velocity,weight,unit_sum" for bins 0..1000: Ψ(v), the map's line profile summed in
// double, at each bin's centre, and the same divided by its sum.
bool write_velocity_response_csv(std::FILE* out, const EchoProducts& echo);

// What the run was and what it found, for people and scripts: program, command line, every
// parameter, units, bins, the unweighted delay statistics and the echo's moments.
bool write_summary_json(std::FILE* out, const RunRecord& run, const Observation& observation,
                        const EchoProducts& echo);

}  // namespace discsim
