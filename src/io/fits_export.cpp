/*
 * Builds echo.fits in memory: a primary HDU holding the velocity-delay map, or only a header when
 * nothing was mapped, then the DELAY_RESPONSE and LINE_PROFILE binary tables. Each HDU gets
 * coordinate, unit and summary keywords; the primary header carries the full provenance and each
 * table repeats SEED and STEPS. Every cfitsio call shares the MemoryFits status, so the first
 * failure is reported once, when finish copies the file out. The byte offset of the map's cells is
 * read only once its header is complete.
 */
#include "io/fits_export.h"

#include <fitsio.h>

#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "io/memory_fits.h"
#include "io/observation_exports.h"
#include "program_version.h"

namespace discsim {

namespace {

// The unit of a weight, (1 / length)^illum_exponent. Model units are no FITS units: they go into
// keywords of their own (VUNIT, DUNIT, WUNIT), and the unit cards are left out, so that FITS
// readers find nothing they cannot parse.
std::string weight_unit(const Observation& o) {
    return "model_length**-" + shortest_text(o.params.illum_exponent);
}

void write_provenance(MemoryFits& f, const RunRecord& run) {
    key_program(f, run);
    key_run(f, run);
    key_integer(f, "PARTICLE", run.particles, "particles in the disc");
    for (const auto& p : parameter_texts(run)) {
        // Long names go out as HIERARCH keywords; the value is the parameter's exact decimal.
        const bool integer = p.value.find_first_not_of("-0123456789") == std::string::npos;
        const std::string comment = p.shipped ? "shipped value" : "set for this run";
        if (integer) {
            key_integer(f, p.name.c_str(), std::strtoll(p.value.c_str(), nullptr, 10),
                        comment.c_str());
        } else {
            // A negative decimals argument asks cfitsio for that many significant digits, 9 here,
            // enough for a float's value to read back exactly.
            fits_write_key_dbl(f.file(), p.name.c_str(), std::strtod(p.value.c_str(), nullptr), -9,
                               comment.c_str(), &f.status());
        }
    }
    key_long_text(f, "COMMAND", command_line_ascii(run), "command line of the run");
    // Declares the long-string convention in the header, which COMMAND may need when the command
    // line does not fit on one card.
    fits_write_key_longwarn(f.file(), &f.status());
}

// Writes the primary image and its header; where its cells went, into place.
void write_map(MemoryFits& f, const RunRecord& run, const Observation& o, FitsMapPlace& place) {
    const auto extent = velocity_delay_extent(o);
    place.extent = extent;
    // With no non-empty cell there is no extent: a zero-axis image, the provenance and a comment
    // make the whole primary HDU, and place keeps data_start 0.
    if (!extent) {
        fits_create_img(f.file(), DOUBLE_IMG, 0, nullptr, &f.status());
        write_provenance(f, run);
        fits_write_comment(f.file(), "The velocity-delay map is empty: no weight was mapped.",
                           &f.status());
        return;
    }
    // Both bin ranges are inclusive, so profile bins 480 to 519 give nv = 40 columns.
    const long nv = extent->last_profile_bin - extent->first_profile_bin + 1;
    const long nd = extent->last_delay_bin - extent->first_delay_bin + 1;
    long axes[2] = {nv, nd};
    fits_create_img(f.file(), DOUBLE_IMG, 2, axes, &f.status());
    // Velocity along the first axis (each row one delay bin), delay along the second; the map
    // read in the order its cells are stored.
    std::vector<double> pixels(static_cast<std::size_t>(nv * nd));
    for (long i = 0; i < nv; ++i) {
        for (long j = 0; j < nd; ++j) {
            // Velocity varies fastest: with nv = 40, profile column i = 3 of delay row j = 2 lands
            // at element 83; note that map_cell takes the delay bin first.
            pixels[static_cast<std::size_t>(j * nv + i)] =
                o.map_cell(extent->first_delay_bin + static_cast<int>(j),
                           extent->first_profile_bin + static_cast<int>(i));
        }
    }
    // FITS element numbers start at 1; all nv * nd values go in one call.
    fits_write_img(f.file(), TDOUBLE, 1, nv * nd, pixels.data(), &f.status());

    // Linear world coordinates: pixel 1 of each axis is the centre of the first bin held.
    const double velocity_step = static_cast<double>(o.params.velocity_span) / bin_count;
    key_text(f, "CTYPE1", "LOSVEL", "line-of-sight velocity, linear");
    key_double(f, "CRPIX1", 1.0, "reference pixel: the first velocity bin held");
    key_double(f, "CRVAL1", profile_bin_velocity(extent->first_profile_bin, o.params.velocity_span),
               "velocity at the reference pixel's centre");
    key_double(f, "CDELT1", velocity_step, "velocity bin width (velocity_span / 1000)");
    key_text(f, "VUNIT", "model_velocity",
             "velocity unit: -(depth change/step) * velocity_scale / kepler_k");
    key_text(f, "CTYPE2", "DELAY", "light-travel delay, linear");
    key_double(f, "CRPIX2", 1.0, "reference pixel: the first delay bin held");
    key_double(f, "CRVAL2", delay_bin_centre(extent->first_delay_bin, o.source_depth),
               "delay at the reference pixel's centre");
    key_double(f, "CDELT2", 1.0, "delay bin width");
    key_text(f, "DUNIT", "model_length",
             "delay unit: light-travel path depth + distance from source");
    key_text(f, "WUNIT", weight_unit(o),
             "pixel unit: summed weight (1 / distance from source)^illum_exponent");
    key_integer(f, "VBIN1", extent->first_profile_bin, "profile bin of the first column");
    key_integer(f, "DBIN1", extent->first_delay_bin, "delay bin of the first row");
    write_provenance(f, run);
    // The header is whole now: the next HDU follows the image.
    LONGLONG header_start = 0, data_start = 0, data_end = 0;
    fits_get_hduaddrll(f.file(), &header_start, &data_start, &data_end, &f.status());
    place.data_start = data_start;
}

// A table of every bin: BIN, the bin centre's coordinate, PSI and PSI_UNIT_SUM, then one more
// column, written by `last` as column 5.
template <typename WriteLast>
void write_response_table(MemoryFits& f, const Observation& o, const char* extname,
                          const char* coordinate, const char* coordinate_unit, const BinAxis& axis,
                          const std::vector<double>& psi, const std::vector<double>& unit,
                          const char* last_name, const char* last_format, const char* last_unit,
                          WriteLast last) {
    const char* names[] = {"BIN", coordinate, "PSI", "PSI_UNIT_SUM", last_name};
    const char* formats[] = {"J", "D", "D", "D", last_format};
    const char* units[] = {"", "", "", "", last_unit};
    // One row per histogram slot; the TFORM codes J, D and E are 32-bit integer, double and
    // single-precision columns, and only the fifth column may have a unit.
    fits_create_tbl(f.file(), BINARY_TBL, histogram_slots, 5, const_cast<char**>(names),
                    const_cast<char**>(formats), const_cast<char**>(units), extname, &f.status());
    std::vector<int> bins(histogram_slots);
    for (int b = 0; b < histogram_slots; ++b)
        bins[static_cast<std::size_t>(b)] = b;
    // BIN holds the slot numbers 0 to histogram_slots - 1, written from row 1.
    fits_write_col(f.file(), TINT, 1, 1, 1, histogram_slots, bins.data(), &f.status());
    for (const auto& [number, values] :
         {std::pair{2, &axis.centre}, std::pair{3, &psi}, std::pair{4, &unit}}) {
        // Each of these vectors must hold at least histogram_slots values, since that many are
        // read from it.
        fits_write_col(f.file(), TDOUBLE, number, 1, 1, histogram_slots,
                       const_cast<double*>(values->data()), &f.status());
    }
    // The fifth column is written while this table is still the current HDU, before its unit
    // keywords.
    last();
    key_text(f, "CUNITS", coordinate_unit, "unit of the coordinate column");
    key_text(f, "WUNIT", weight_unit(o), "unit of PSI: (1 / distance from source)^illum_exponent");
}

void write_delay_table(MemoryFits& f, const RunRecord& run, const Observation& o,
                       const EchoProducts& e) {
    write_response_table(f, o, "DELAY_RESPONSE", "DELAY", "model_length", e.delay_axis,
                         e.delay_response, e.delay_response_unit, "PARTICLE_STEPS", "D", "count",
                         [&] {
                             fits_write_col(f.file(), TDOUBLE, 5, 1, 1, histogram_slots,
                                            const_cast<double*>(o.delay_hist.data()), &f.status());
                         });
    fits_write_comment(
        f.file(),
        "PSI: light-weighted delay response, the map summed over velocity. "
        "PARTICLE_STEPS: unweighted, particle-steps per delay bin. DELAY: bin centre.",
        &f.status());
    key_double(f, "TOTWEIGH", e.total_weight, "sum of PSI");
    key_double(f, "CENTLAG", e.delay.centroid_lag, "centroid lag, sum(tau PSI) / sum(PSI)");
    key_double(f, "MEDLAG", e.delay.median_lag, "median lag");
    key_double(f, "LAGQ1", e.delay.lower_quartile, "lag below which 25% of PSI lies");
    key_double(f, "LAGQ3", e.delay.upper_quartile, "lag below which 75% of PSI lies");
    key_double(f, "LAGIQR", e.delay.interquartile_range, "LAGQ3 - LAGQ1");
    // With no delay counted the mean is NaN, which key_double writes as an undefined keyword
    // value.
    key_double(f, "MEANDLY", o.delay_count > 0 ? o.mean_delay : std::nan(""),
               "unweighted mean of all delays");
    // Each table names its run's seed and steps, so it still identifies the run when read apart
    // from the primary header.
    key_run(f, run);
}

void write_line_table(MemoryFits& f, const RunRecord& run, const Observation& o,
                      const EchoProducts& e) {
    write_response_table(f, o, "LINE_PROFILE", "VELOCITY", "model_velocity", e.velocity_axis,
                         e.velocity_response, e.velocity_response_unit, "SINGLE_SUM", "E", "", [&] {
                             // TFLOAT matches the E column: the profile is held in floats, as the
                             // model sums it.
                             fits_write_col(f.file(), TFLOAT, 5, 1, 1, histogram_slots,
                                            const_cast<float*>(o.line_profile.data()), &f.status());
                         });
    fits_write_comment(f.file(),
                       "PSI: the map summed over delay, in double. SINGLE_SUM: the same weights "
                       "summed in single precision as the model does. VELOCITY: bin centre.",
                       &f.status());
    key_double(f, "TOTWEIGH", e.total_weight, "sum of the map's weights");
    key_double(f, "VCENT", e.line.velocity_centroid, "velocity centroid, sum(v PSI) / sum(PSI)");
    key_double(f, "FWHM", e.line.fwhm, "full width at half maximum");
    key_double(f, "SIGLINE", e.line.sigma_line, "sigma_line, second moment about VCENT");
    key_run(f, run);
}

}  // namespace

// Each write appends an HDU after the previous one, so the image must come first to be the primary
// HDU, then the two tables.
std::string write_echo_fits(std::FILE* out, const RunRecord& run, const Observation& o,
                            const EchoProducts& e, FitsMapPlace* place) {
    MemoryFits f;
    if (!f.ok()) return "cannot build echo.fits: " + f.problem();
    FitsMapPlace map;
    write_map(f, run, o, map);
    // place is filled even when the map is empty, its extent then holding nothing; the tables
    // written afterwards follow the image data and do not move data_start.
    if (place != nullptr) *place = map;
    write_delay_table(f, run, o, e);
    write_line_table(f, run, o, e);
    // finish closes the file and copies it to out, reporting the first cfitsio failure since the
    // constructor.
    return f.finish(out, "echo.fits");
}

}  // namespace discsim
