// Test helper: bad command lines, each of which discsim-headless must refuse before it does
// anything, the same way: exit status 2, one line on standard error that names the problem,
// nothing on standard output, and no file written, changed or left behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/tool_run.h"

namespace discsim::testing {

// One bad command line and a part of the line that must name its problem.
struct Refusal {
    std::vector<std::string> args;
    std::string says;
    std::vector<std::string> environment = {};  // NAME=VALUE for this run alone
};

// Runs discsim-headless in `folder` once a row, with `common` before the row's arguments, and
// expects each run refused: status 2, nothing on standard output, and one line on standard error
// that starts with the program's name and holds the row's text; every entry under the folder
// as it was before. Every run gets `options` too, its folder set to `folder` and the row's
// environment added.
void expect_refused(const std::filesystem::path& folder, const std::vector<std::string>& common,
                    const std::vector<Refusal>& rows, const RunOptions& options = {});

}  // namespace discsim::testing
