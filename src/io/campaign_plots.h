// The pictures of a mock campaign, drawn by gnuplot from its CSV files.
#pragma once

#include <string>

#include "io/echo_campaign.h"
#include "io/run_provenance.h"
#include "model/echo_setup.h"

namespace discsim {

// The script that draws, from light_curves.csv, iccf.csv, fr_rss.csv and lag_spectrum.csv in the
// current folder: light_curves.png (the continuum and the line with their errors), iccf.png (the
// ICCF with its centroid and peak beside Ψ's centroid and median, and the FR/RSS centroids'
// histogram) and, with velocity slices, lag_spectrum.png (each slice's measured centroid with
// its interval beside Ψ's). Output names get the gnuplot variable `suffix` appended, empty
// unless set.
std::string campaign_gnuplot_script(const RunRecord& run, const EchoModel& model,
                                    const CampaignSettings& settings, const EchoCampaign& campaign);

}  // namespace discsim
