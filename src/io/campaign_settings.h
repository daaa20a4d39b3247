// A mock campaign described in a TOML file: the disc's echo setup and its model run, the
// continuum, the campaign's epochs and noise, and the lags to measure. Read here, for the command
// line and any other front end that takes such a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "io/echo_campaign.h"
#include "model/echo_setup.h"

namespace discsim {

struct CampaignFileSettings {
    EchoSetup disc;                     // [disc]: the --echo names
    std::optional<std::uint32_t> seed;  // [run] seed; none: the caller picks one
    std::uint64_t steps = 1000;         // [run] steps
    CampaignSettings campaign;          // [continuum], [campaign], [iccf]
};

// Reads the file at `path`. Tables and keys:
//   [run]       seed (0 to 4294967295), steps (0 or more)
//   [disc]      every name of the echo setup, a number each
//   [continuum] tau, sigma, mean, seed, step (the walk); or file = "PATH" (a light curve of
//               time, flux and optionally error columns, as read_light_curve reads it)
//   [campaign]  start, end, cadence, season_length, gap_length, continuum_snr, line_snr, seed;
//               continuum_epochs and line_epochs, each an array of times or a file's PATH (a
//               time at the start of each line; '#' comments and blank lines ignored)
//   [iccf]      lag_min, lag_max, lag_step (needed), threshold, realisations, seed,
//               velocity_bins
// PATHs are relative to the file's folder. Throws std::invalid_argument with one line naming the
// file and the table and key at fault: a syntax error (with its line), an unknown table or key,
// a value of the wrong kind or out of its key's range (not finite; tau, step, cadence,
// season_length, gap_length, the S/Ns and lag_step not above 0; sigma below 0; threshold outside
// (0, 1]; a whole number out of range), a [continuum] with both file and walk
// keys, an [iccf] without its lags, or a file named that cannot be read. The checks that need more
// than one value are check_campaign's and the echo setup's.
CampaignFileSettings read_campaign_settings(const std::string& path);

}  // namespace discsim
