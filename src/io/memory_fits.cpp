/*
 * Wraps a cfitsio file kept in a heap buffer: the constructor opens it, the keyword helpers write
 * through its shared status, and finish closes it and copies its bytes out, so nothing reaches the
 * output until the file is complete.
 */
#include "io/memory_fits.h"

#include <cmath>
#include <cstdlib>

#include "program_version.h"

namespace discsim {

MemoryFits::MemoryFits() {
    // One FITS block of 2880 bytes to start; cfitsio reallocates the buffer and updates buffer_
    // and size_ through the pointers it is given.
    size_ = 2880;
    buffer_ = std::malloc(size_);
    // No growth beyond what is written: the buffer ends where the file does.
    if (buffer_ != nullptr)
        fits_create_memfile(&file_, &buffer_, &size_, 0, std::realloc, &status_);
}

MemoryFits::~MemoryFits() {
    // close must come first: cfitsio may still write to the buffer while closing, and the pointer
    // freed is the one it last reallocated.
    close();
    std::free(buffer_);
}

bool MemoryFits::close() {
    // Closing twice is harmless: the second call only reports the status left by the first.
    if (file_ == nullptr) return status_ == 0;
    fits_close_file(file_, &status_);
    file_ = nullptr;
    return status_ == 0;
}

std::string MemoryFits::problem() const {
    if (buffer_ == nullptr) return "out of memory";
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status_, text);
    return text;
}

std::string MemoryFits::finish(std::FILE* out, const std::string& name) {
    // Closing first flushes the last block into the buffer and fixes size().
    if (!close()) return "cannot build " + name + ": " + problem();
    if (std::fwrite(bytes(), 1, size(), out) != size() || std::ferror(out) != 0)
        return "cannot write " + name;
    return {};
}

void key_text(MemoryFits& f, const char* name, const std::string& value, const char* comment) {
    fits_write_key_str(f.file(), name, value.c_str(), comment, &f.status());
}

void key_long_text(MemoryFits& f, const char* name, const std::string& value, const char* comment) {
    fits_write_key_longstr(f.file(), name, value.c_str(), comment, &f.status());
}

void key_integer(MemoryFits& f, const char* name, long long value, const char* comment) {
    fits_write_key_lng(f.file(), name, value, comment, &f.status());
}

void key_double(MemoryFits& f, const char* name, double value, const char* comment) {
    if (std::isfinite(value)) {
        fits_write_key_dbl(f.file(), name, value, -17, comment, &f.status());
    } else {
        fits_write_key_null(f.file(), name, comment, &f.status());
    }
}

void key_date(MemoryFits& f) {
    fits_write_date(f.file(), &f.status());
}

void key_program(MemoryFits& f, const RunRecord& run) {
    key_text(f, "PROGRAM", run.program, "the program that wrote this file");
    key_text(f, "VERSION", program_version, "its version");
    key_date(f);
}

void key_run(MemoryFits& f, const RunRecord& run) {
    key_integer(f, "SEED", run.seed, "random seed of the run");
    key_integer(f, "STEPS", static_cast<long long>(run.steps), "steps run");
}

}  // namespace discsim
