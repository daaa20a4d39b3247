/*
 * Runs each refusal row through run_tool in the given folder and checks every trace the refused
 * run could leave. A snapshot of the folder taken before the run is compared with one taken after,
 * so any file written, changed or left behind fails the row. SCOPED_TRACE attaches each row's
 * command line, with its environment first, to its failures.
 */
#include "support/refusals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "support/files.h"

namespace discsim::testing {

void expect_refused(const std::filesystem::path& folder, const std::vector<std::string>& common,
                    const std::vector<Refusal>& rows, const RunOptions& options) {
    for (const Refusal& row : rows) {
        std::vector<std::string> args = common;
        args.insert(args.end(), row.args.begin(), row.args.end());
        std::string what = shown(args);
        if (!row.environment.empty()) what = shown(row.environment) + " " + what;
        SCOPED_TRACE(what);
        RunOptions run = options;
        run.folder = folder;
        // Added after the options' own entries, a row's NAME=VALUE is applied last, so it wins
        // over the same name given in options.
        run.environment.insert(run.environment.end(), row.environment.begin(),
                               row.environment.end());
        // A refusal comes before the run: the rows that would otherwise run for days end here.
        run.timeout = std::chrono::seconds(120);
        const Snapshot before = snapshot(folder);
        const RunResult r = run_tool(args, run);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 2) << r.err;
        // Exactly one line: the whole of standard error holds a single line break.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("discsim-headless: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(changed(before, snapshot(folder)), "");
    }
}

}  // namespace discsim::testing
