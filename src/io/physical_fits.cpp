// echo.fits of an echo run, in the units FITS readers know: days, km/s.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "io/memory_fits.h"
#include "io/physical_exports.h"
#include "program_version.h"

namespace discsim {

namespace {

// "[unit] what", the FITS convention for a keyword's unit in its comment.
std::string unit_comment(std::string_view unit, std::string_view what) {
    // unit "d" and what "setup" give "[d] setup".
    std::string text("[");
    text.append(unit).append("] ").append(what);
    return text;
}

void write_provenance(MemoryFits& f, const RunRecord& run, const EchoModel& m) {
    key_program(f, run);
    key_run(f, run);
    key_integer(f, "PARTICLE", run.particles, "particles in the disc");
    key_double(f, "TSTEP", m.step_days, "[d] time one step stands for");
    for (const auto& field : echo_fields()) {
        // Long names go out as HIERARCH keywords.
        const std::string comment = unit_comment(field.unit, "setup");
        // Each setup value is read through its pointer to member, its unit carried in the comment.
        key_double(f, std::string(field.name).c_str(), m.setup.*(field.value), comment.c_str());
    }
    if (!run.command_line.empty())
        key_long_text(f, "COMMAND", command_line_ascii(run), "command line of the run");
    // Adds the keyword saying long strings continue over several cards, which COMMAND may need; as
    // with every CFITSIO call here, nothing is done once f.status() holds an error, so the first
    // failure is the one kept.
    fits_write_key_longwarn(f.file(), &f.status());
}

void write_moments(MemoryFits& f, const PhysicalEcho& e) {
    for (const auto& m : echo_moments(e)) {
        const std::string comment = unit_comment(m.unit, "moment");
        // The moment's own name is used as the keyword.
        key_double(f, m.name, m.value, comment.c_str());
    }
    key_double(f, "LIGHTOUT", e.delay_outside, "share of the light at lags beyond the grid");
    key_double(f, "VLIGHTOU", e.velocity_outside,
               "share of the light at velocities beyond the grid");
}

// The image's first axis, the one that varies fastest, is velocity and the second is delay,
// matching the map's layout of one delay row after another, so the buffer is written as it stands,
// nv × nd pixels from pixel 1.
void write_map(MemoryFits& f, const RunRecord& run, const EchoModel& m, const PhysicalEcho& e) {
    const long nv = static_cast<long>(e.velocity_axis.centre.size());
    const long nd = static_cast<long>(e.delay_axis.centre.size());
    long axes[2] = {nv, nd};
    fits_create_img(f.file(), DOUBLE_IMG, 2, axes, &f.status());
    fits_write_img(f.file(), TDOUBLE, 1, nv * nd, const_cast<double*>(e.velocity_delay_map.data()),
                   &f.status());
    // Velocity along the first axis (each row one delay bin), lag along the second; pixel 1 of
    // each is the centre of its first bin.
    key_text(f, "CTYPE1", "VELO", "line-of-sight velocity, receding positive");
    key_text(f, "CUNIT1", "km/s", "");
    key_double(f, "CRPIX1", 1.0, "reference pixel: the first velocity bin");
    // front() needs at least one bin on each axis.
    key_double(f, "CRVAL1", e.velocity_axis.centre.front(), "its centre");
    key_double(f, "CDELT1", e.velocity_axis.width, "velocity bin width");
    key_text(f, "CTYPE2", "LAG", "lag from the continuum");
    key_text(f, "CUNIT2", "d", "");
    key_double(f, "CRPIX2", 1.0, "reference pixel: the first lag bin");
    key_double(f, "CRVAL2", e.delay_axis.centre.front(), "its centre");
    key_double(f, "CDELT2", e.delay_axis.width, "lag bin width");
    key_text(f, "BUNIT", "d-1 km-1 s", "Psi(v, tau), unit integral over the grid");
    key_double(f, "MAPSUM", e.map_sum, "summed weight of the map's cells");
    // The run and the moments go into the primary header, after the world coordinates.
    write_provenance(f, run, m);
    write_moments(f, e);
}

// A table of the bins: the coordinate at each centre, Ψ with unit integral, the summed weight.
void write_table(MemoryFits& f, const char* extname, const char* coordinate, const char* unit,
                 const char* psi_unit, const BinAxis& axis, const std::vector<double>& psi,
                 const std::vector<double>& weight) {
    const char* names[] = {coordinate, "PSI", "WEIGHT"};
    const char* formats[] = {"D", "D", "D"};
    const char* units[] = {unit, psi_unit, ""};
    // The row count comes from psi, so axis.centre and weight must hold at least that many values.
    const auto rows = static_cast<long>(psi.size());
    fits_create_tbl(f.file(), BINARY_TBL, rows, 3, const_cast<char**>(names),
                    const_cast<char**>(formats), const_cast<char**>(units), extname, &f.status());
    fits_write_col(f.file(), TDOUBLE, 1, 1, 1, rows, const_cast<double*>(axis.centre.data()),
                   &f.status());
    fits_write_col(f.file(), TDOUBLE, 2, 1, 1, rows, const_cast<double*>(psi.data()), &f.status());
    fits_write_col(f.file(), TDOUBLE, 3, 1, 1, rows, const_cast<double*>(weight.data()),
                   &f.status());
}

}  // namespace

std::string write_physical_echo_fits(std::FILE* out, const RunRecord& run, const EchoModel& m,
                                     const PhysicalEcho& e) {
    MemoryFits f;
    // Nothing has been written to out yet, so a failure here leaves it untouched.
    if (!f.ok()) return "cannot build echo.fits: " + f.problem();
    write_map(f, run, m, e);
    // Each table is a new HDU, and the key_double that follows it lands in that table's header:
    // PSISUM holds transfer_sum in TRANSFER and line_sum in LINE, the same keyword in two headers.
    write_table(f, "TRANSFER", "LAG", "d", "d-1", e.delay_axis, e.transfer_function,
                e.transfer_weight);
    key_double(f, "PSISUM", e.transfer_sum, "summed weight of Psi(tau) over the grid");
    write_table(f, "LINE", "VELOCITY", "km/s", "s km-1", e.velocity_axis, e.line_profile,
                e.line_weight);
    key_double(f, "PSISUM", e.line_sum, "summed weight of Psi(v) over the grid");
    // What finish reports is returned as it is: empty on success, else the problem, named against
    // "echo.fits".
    return f.finish(out, "echo.fits");
}

}  // namespace discsim
