// Pictures drawn by gnuplot: every script of a run in one gnuplot, started early, each picture
// decoded whole as soon as gnuplot has gone on to the next, and other work done beside it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/child_process.h"
#include "io/output_file.h"

namespace discsim {

// A script for gnuplot and the pictures it draws, in the order it draws them.
struct PlotScript {
    std::string name;  // in the folder gnuplot runs in
    std::vector<const char*> pictures;
};

// The gnuplot executable found on PATH, as an absolute path, or nothing.
std::optional<std::string> find_gnuplot();

// gnuplot started before its scripts are written, so that its start-up overlaps the run: it
// waits for them on its input. Killed with its group, if still running, when the object goes.
class Gnuplot {
  public:
    // Starts `program` (gnuplot, found by find_gnuplot) in `folder`, where the scripts and the
    // pictures will be; a failure to start is told by draw.
    void start(const std::string& program, const std::string& folder);
    bool begun() const { return begun_; }

    // Has gnuplot run the scripts, one after the other, each from gnuplot's fresh settings as if
    // run alone, and decodes every picture whole; `output_folder` names the folder in messages.
    // gnuplot is killed once it has made no progress for quiet_limit. `meanwhile`, when given,
    // runs on another thread while gnuplot draws (or after it, when no thread can be started):
    // work that neither touches the pictures nor waits for them; not when gnuplot did not start.
    // An empty string when gnuplot succeeded and every picture is whole, else one line naming
    // the problem (gnuplot may exit 0 having written a picture cut short, on a full disk say).
    std::string draw(std::span<const PlotScript> scripts, const std::string& output_folder,
                     std::chrono::milliseconds quiet_limit,
                     const std::function<void()>& meanwhile = {});

  private:
    ChildProcess child_;
    std::string program_, folder_, start_problem_;
    bool begun_ = false;
};

// Starts `gnuplot` in `folder` and draws the scripts there at once (Gnuplot::draw).
std::string draw_plots(const std::string& gnuplot, const std::string& folder,
                       std::span<const PlotScript> scripts, const std::string& output_folder,
                       std::chrono::milliseconds quiet_limit,
                       const std::function<void()>& meanwhile = {});

// Draws the scripts' pictures with `gnuplot`, started now (found on PATH) unless it was before,
// among the set's temporaries, under their final names, so that they are put in place with the
// rest: `pictures` are the set's files the scripts draw, in order. Every other file of the set
// goes to disk meanwhile. Without gnuplot, or when it fails, the pictures are withdrawn.
// gnuplot's problem, or an empty string; plotted tells whether it drew them.
std::string draw_set_plots(OutputSet& set, Gnuplot& gnuplot, std::span<const PlotScript> scripts,
                           std::span<OutputFile* const> pictures, const std::string& output_folder,
                           std::chrono::milliseconds quiet_limit, bool& plotted);

}  // namespace discsim
