// Pictures drawn by gnuplot: the scripts of a run shared among gnuplots started early, drawing
// side by side, each picture decoded whole as soon as its gnuplot has gone on to the next, and
// other work done beside them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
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
    std::string entry;        // gnuplot commands given just before it: which part of it to draw
    std::size_t gnuplot = 0;  // which of the gnuplots started draws it (the last, if beyond them)
};

// The gnuplot executable found on PATH, as an absolute path, or nothing.
std::optional<std::string> find_gnuplot();

// How many gnuplots the scripts name.
std::size_t gnuplots_named(std::span<const PlotScript> scripts);

// gnuplots started before their scripts are written, so that their start-up overlaps the run:
// they wait for them on their input. Each is killed with its group, if still running, when the
// object goes.
class Gnuplot {
  public:
    // Starts `count` (at least one) of `program` (gnuplot, found by find_gnuplot) in `folder`,
    // where the scripts and the pictures will be; a failure to start is told by draw.
    void start(const std::string& program, const std::string& folder, std::size_t count = 1);
    bool begun() const { return !children_.empty(); }

    // Has each gnuplot run its scripts, one after the other, each from gnuplot's fresh settings
    // as if run alone, the gnuplots side by side, and decodes every picture whole;
    // `output_folder` names the folder in messages. A gnuplot is killed once it has made no
    // progress for quiet_limit, and all are once one fails. `meanwhile`, when given, runs on
    // another thread while they draw (or after, when no thread can be started): work that
    // neither touches the pictures nor waits for them; not when gnuplot did not start. An empty
    // string when every gnuplot succeeded and every picture is whole, else one line naming the
    // problem (gnuplot may exit 0 having written a picture cut short, on a full disk say).
    std::string draw(std::span<const PlotScript> scripts, const std::string& output_folder,
                     std::chrono::milliseconds quiet_limit,
                     const std::function<void()>& meanwhile = {});

  private:
    std::vector<std::unique_ptr<ChildProcess>> children_;
    std::string program_, folder_, start_problem_;
};

// Starts as many of `gnuplot` in `folder` as the scripts name and draws them there at once
// (Gnuplot::draw).
std::string draw_plots(const std::string& gnuplot, const std::string& folder,
                       std::span<const PlotScript> scripts, const std::string& output_folder,
                       std::chrono::milliseconds quiet_limit,
                       const std::function<void()>& meanwhile = {});

// Draws the scripts' pictures with `gnuplot`, started now (found on PATH, as many as the scripts
// name) unless it was before, among the set's temporaries, under their final names, so that they
// are put in place with the rest: `pictures` are the set's files the scripts draw, in order. Every other file of the set
// goes to disk meanwhile. Without gnuplot, or when it fails, the pictures are withdrawn.
// gnuplot's problem, or an empty string; plotted tells whether it drew them.
std::string draw_set_plots(OutputSet& set, Gnuplot& gnuplot, std::span<const PlotScript> scripts,
                           std::span<OutputFile* const> pictures, const std::string& output_folder,
                           std::chrono::milliseconds quiet_limit, bool& plotted);

}  // namespace discsim
