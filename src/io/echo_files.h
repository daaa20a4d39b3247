// The files of an echo run in their folder, planned before the run and written after it, for
// the command line and Python alike.
#pragma once

#include <string>

#include "io/output_file.h"
#include "io/run_provenance.h"
#include "model/echo_setup.h"
#include "model/physical_echo.h"

namespace discsim {

struct EchoFiles {
    OutputFile *transfer_function, *line_profile, *velocity_delay, *summary, *fits;
};

// Plans the folder (owner names it in messages: "--observe") and every file of an echo run in
// it; false with the set's error.
bool plan_echo_files(OutputSet& outputs, const std::string& folder, const std::string& owner,
                     EchoFiles& files);

// Writes every file of an echo run; an empty string or the problem.
std::string write_echo_files(EchoFiles& files, const RunRecord& run, const EchoModel& model,
                             const PhysicalEcho& echo);

// Plans, writes and puts in place every file of an echo run in folder, all or nothing; an empty
// string or the problem.
std::string write_echo_folder(const std::string& folder, const RunRecord& run,
                              const EchoModel& model, const PhysicalEcho& echo);

}  // namespace discsim
