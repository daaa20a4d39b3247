// A FITS file built in memory by cfitsio and then copied to its output, so that it goes through
// the same all-or-nothing output file as every other export; and the keyword writers of the
// files discsim writes.
#pragma once

#include <fitsio.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "io/run_provenance.h"

namespace discsim {

class MemoryFits {
  public:
    MemoryFits();
    MemoryFits(const MemoryFits&) = delete;
    MemoryFits& operator=(const MemoryFits&) = delete;
    ~MemoryFits();
    fitsfile* file() { return file_; }
    int& status() { return status_; }
    bool ok() const { return buffer_ != nullptr && file_ != nullptr && status_ == 0; }

    // Closes the file, leaving its bytes in the buffer; false if cfitsio reported a problem.
    bool close();
    const void* bytes() const { return buffer_; }
    std::size_t size() const { return size_; }

    // cfitsio's own words for the first problem.
    std::string problem() const;

    // Closes the file and copies it to out; an empty string on success, else one line naming
    // the problem with `name` (the file's name in messages).
    std::string finish(std::FILE* out, const std::string& name);

  private:
    fitsfile* file_ = nullptr;
    void* buffer_ = nullptr;
    std::size_t size_ = 0;
    int status_ = 0;
};

// Keyword writers that keep going after a failure (cfitsio skips every call once status is set).
void key_text(MemoryFits& f, const char* name, const std::string& value, const char* comment);
void key_long_text(MemoryFits& f, const char* name, const std::string& value, const char* comment);
void key_integer(MemoryFits& f, const char* name, long long value, const char* comment);
// A double with 17 significant digits, so that it reads back to the same value; undefined when
// not finite (FITS has no NaN keyword value).
void key_double(MemoryFits& f, const char* name, double value, const char* comment);
// DATE: when the file was written, UTC, as FITS dates are.
void key_date(MemoryFits& f);
// PROGRAM (the run's) and VERSION of the program that wrote the file, and DATE.
void key_program(MemoryFits& f, const RunRecord& run);
// SEED and STEPS of the run.
void key_run(MemoryFits& f, const RunRecord& run);

}  // namespace discsim
