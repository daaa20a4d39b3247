// The files of a mock campaign, written beside an echo run's files into its folder: the light
// curves (CSV and FITS), the ICCF, the FR/RSS lags, the lags in JSON beside the transfer
// function's own, the velocity-resolved lags, and their plots drawn by gnuplot.
#pragma once

#include <array>
#include <string>

#include "io/echo_campaign.h"
#include "io/output_file.h"
#include "io/plot_drawing.h"
#include "io/run_provenance.h"
#include "model/echo_setup.h"

namespace discsim {

// The pictures, in the order the script draws them.
inline constexpr const char* campaign_plot_names[] = {"light_curves.png", "iccf.png",
                                                      "lag_spectrum.png"};

struct CampaignFiles {
    OutputFile *light_curves, *fits, *iccf, *lags, *fr_rss, *lag_spectrum, *script;
    std::array<OutputFile*, std::size(campaign_plot_names)> plots;
};

// Plans every file of a campaign in `folder`, which the caller has planned already (the echo
// files' folder); false with the set's error.
bool plan_campaign_files(OutputSet& outputs, const std::string& folder, const std::string& owner,
                         CampaignFiles& files);

// Writes every data file and the plot script; a file a campaign without velocity slices (or
// without FR/RSS errors) has nothing for is withdrawn, so that no earlier run's stays beside
// the new files. An empty string or the problem.
std::string write_campaign_files(CampaignFiles& files, const RunRecord& run, const EchoModel& model,
                                 const CampaignSettings& settings, const EchoCampaign& campaign);

// The script that draws the campaign's pictures, after write_campaign_files: the light curves
// always, the rest with their data. A picture without its data is withdrawn here, so that no
// earlier run's stays beside the new files; the others are files.plots in order.
PlotScript campaign_plot_script(CampaignFiles& files);

}  // namespace discsim
