// The Python module `discsim`: the disc model's own start-up, step, drawing and observer behind
// numpy arrays that look straight into its memory.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "python/campaign_functions.h"
#include "python/echo_class.h"
#include "python/keyword_parameters.h"
#include "python/python_disc.h"

namespace py = pybind11;
using namespace discsim;

namespace {

// What each particle array holds, for its docstring; the arrays themselves come from the one
// list of them (ParticleArrays::all), checked against this table when the module loads.
struct ArrayDoc {
    // Must equal, character for character, the name of an entry of ParticleSet::all.
    // particle_array_doc compares the string contents, not the pointers.
    const char* name;
    const char* doc;
};
// The order here need not follow ParticleSet::all. A name that is missing or misspelt is not
// caught at compile time: particle_array_doc throws when bind_particle_arrays asks for it, so the
// module's import fails.
constexpr ArrayDoc particle_array_docs[] = {
    {"radius", "orbit radius"},
    {"phase", "angle along the orbit, radians in [0, 2 pi)"},
    {"angular_speed", "phase advance per step, radians"},
    {"sin_incl", "sine of the orbit's tilt"},
    {"cos_incl", "cosine of the orbit's tilt"},
    {"sin_node", "sine of the orbit's node angle"},
    {"cos_node", "cosine of the orbit's node angle"},
    {"orbit_x", "position in the disc plane, x"},
    {"orbit_y", "position in the disc plane, y"},
    {"height", "height above the disc plane"},
    {"sky_x", "position on the sky, x"},
    {"sky_y", "position on the sky, y"},
    {"screen_x", "window column of the pixel"},
    {"screen_y", "window row of the pixel, counted up from the bottom"},
    {"source_dist", "distance from the source point"},
    {"prev_screen_x", "screen_x of the previous step"},
    {"prev_screen_y", "screen_y of the previous step"},
};
// Checks only that the two lists are the same length. Equal lengths with a wrong name still pass
// here and fail when the module loads.
static_assert(std::size(particle_array_docs) == std::size(ParticleSet::all));

// A linear search over 17 entries. It runs once per particle array, while the class is bound, so
// the cost is paid only at import.
const char* particle_array_doc(const char* name) {
    for (const auto& d : particle_array_docs)
        if (std::string_view(d.name) == name) return d.doc;
    throw std::logic_error(std::string("no description of the particle array ") + name);
}

// The observer's per-particle arrays, for the step just run.
struct ObservedArray {
    const char* name;
    // A pointer to member, so that one loop in bind_observer_results can bind all four arrays from
    // the same Observation.
    std::vector<float> Observation::*member;
    const char* doc;
};
constexpr std::array<ObservedArray, 4> observed_arrays{{
    {"depth", &Observation::depth, "coordinate along the line of sight"},
    {"prev_depth", &Observation::prev_depth, "depth in the step before"},
    {"los_velocity", &Observation::los_velocity, "line-of-sight velocity"},
    {"delay", &Observation::delay, "light-travel delay, depth + source_dist"},
}};

// The echo products' arrays, each of the 1001 bins, computed when asked for: a response, or
// the centres of an axis.
struct EchoArray {
    const char* name;
    std::vector<double> EchoProducts::*values;
    BinAxis EchoProducts::*axis;
    const char* doc;

    // Each entry sets exactly one of values and axis. A response array reads its vector; an axis
    // entry, whose values is null, reads that axis's centre vector instead.
    const std::vector<double>& of(const EchoProducts& e) const {
        return values != nullptr ? e.*values : (e.*axis).centre;
    }
};
using E = EchoProducts;
// The entries with a null values pointer are the axes; the other entries are responses.
const std::array<EchoArray, 5> echo_arrays{{
    {"delay_response", &E::delay_response, nullptr,
     "Psi(tau): the velocity-delay map summed over velocity, per delay bin 0 to 1000."},
    {"delay_response_unit", &E::delay_response_unit, nullptr,
     "Psi(tau) divided by its sum (all 0 while nothing is mapped)."},
    {"delay_centres", nullptr, &E::delay_axis,
     "The delay at each delay bin's centre, bins 0 to 1000."},
    {"velocity_response", &E::velocity_response, nullptr,
     "Psi(v): the velocity-delay map summed over delay, per velocity bin 0 to 1000 (the line "
     "profile summed in double)."},
    {"velocity_response_unit", &E::velocity_response_unit, nullptr,
     "Psi(v) divided by its sum (all 0 while nothing is mapped)."},
}};

// A read-only array over memory the disc owns; `owner` is kept alive as the array's base.
// Read-only because every array is tied to others (the pixel to the position, the speed to
// the radius, the histograms to the sums): a write would leave a state the model never makes.
template <typename T>
py::array read_only_view(const T* data, std::vector<py::ssize_t> shape,
                         std::vector<py::ssize_t> strides, py::handle owner) {
    // No copy is made: the array points at the disc's memory. Passing owner as the base keeps the
    // Python Disc object, and with it that memory, alive for as long as any view exists.
    py::array view(py::dtype::of<T>(), std::move(shape), std::move(strides), data, owner);
    // Clears numpy's writeable flag on the array object itself. An assignment from Python then
    // raises instead of changing the model's state.
    py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return view;
}

// Particles 1..count of a per-particle array: slot 0 is never used.
py::array particle_view(const std::vector<float>& slots, int count, py::handle owner) {
    // Starts one float past the start of the vector and spans count elements. With count 10000,
    // Python's index 0 is particle 1 and index 9999 is particle 10000, so the vector must hold at
    // least count + 1 floats.
    return read_only_view(slots.data() + 1, {count}, {sizeof(float)}, owner);
}

// Raises AttributeError rather than ValueError, so hasattr(disc, "delay") is False on a disc that
// is not observed. `what` names the property in the message.
const Observation& observed(const PythonDisc& disc, const char* what) {
    if (disc.observation() == nullptr) {
        throw py::attribute_error(std::string(what) +
                                  " is measured only by an observed disc: Disc(observe=True)");
    }
    return *disc.observation();
}

// Every parameter's value by name: the model's, then the observer's when there is one.
py::dict parameter_dict(const DiscParameters& p, const ObservationParameters* o) {
    // Keys follow the order of parameter_fields(), then observation_fields().
    py::dict values;
    for (const auto& f : parameter_fields()) {
        // Each field carries either a real or an integer member pointer. Reals go through
        // parameter_value, and integers become plain Python ints.
        values[py::str(f.name.data(), f.name.size())] =
            f.real != nullptr ? parameter_value(p.*(f.real)) : py::int_(p.*(f.integer));
    }
    if (o != nullptr) {
        for (const auto& f : observation_fields()) {
            values[py::str(f.name.data(), f.name.size())] = parameter_value(o->*(f.real));
        }
    }
    return values;
}

py::array_t<double> to_array(const std::vector<double>& values) {
    // Given no base object, pybind11 copies the vector into a new numpy buffer, so the array
    // outlives the temporary it came from.
    return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
}

// The echo products of an observed disc, computed without the GIL.
EchoProducts echo_of(const PythonDisc& disc, const char* what) {
    // Checked while the GIL is still held, because raising the AttributeError needs it.
    observed(disc, what);
    // The release lasts to the end of the function; the products are returned by value once
    // computed.
    py::gil_scoped_release release;
    return disc.echo();
}

py::object summary_of(const PythonDisc& disc, const char* what) {
    observed(disc, what);
    std::string text;
    {
        py::gil_scoped_release release;
        text = disc.summary_json();
    }
    // Parsed by Python's json module once the GIL is back (the block above has ended), so the dict
    // matches summary.json's own structure.
    py::object summary = py::module_::import("json").attr("loads")(text);
    return summary;
}

py::array_t<std::uint8_t> rgb_copy(const PythonDisc& disc) {
    // Allocated with the GIL held. The buffer is then filled by copy_rgb without the GIL, which is
    // why only the raw pointer is passed into the released block.
    py::array_t<std::uint8_t> rgb({surface_height, surface_width, 3});
    std::uint8_t* out = rgb.mutable_data();
    {
        py::gil_scoped_release release;
        disc.copy_rgb(out);
    }
    return rgb;
}

using DiscClass = py::class_<PythonDisc>;

// Disc(seed=None, observe=False, **parameters), step(n), and what the disc was started with.
void bind_start_and_step(DiscClass& disc) {
    // The observer exists only when observe is true. apply_keywords then receives a null observer,
    // so observer keywords are applied only to an observed disc.
    disc.def(py::init([](py::object seed, bool observe, py::kwargs parameters) {
                 DiscParameters params;
                 std::optional<ObservationParameters> observer;
                 if (observe) observer.emplace();
                 apply_keywords(parameters, params, observer ? &*observer : nullptr);
                 // The seed is resolved before construction, so `seed` reports the value actually
                 // used even when None was passed.
                 const auto chosen = seed_from(seed);
                 return std::make_unique<PythonDisc>(params, observer, chosen);
             }),
             py::arg("seed") = py::none(), py::arg("observe") = false);

    disc.def(
        "step",
        [](PythonDisc& self, std::int64_t n) {
            // Checked before the cast to unsigned: n = -1 would otherwise become 2^64 - 1 steps.
            if (n < 0) throw py::value_error("n must be 0 or more, got " + std::to_string(n));
            {
                py::gil_scoped_release release;
                // The callback takes the GIL back only long enough to check for signals. Returning
                // false stops the run after a whole step, and the KeyboardInterrupt set by the
                // check stays pending.
                self.step(static_cast<std::uint64_t>(n), [] {
                    py::gil_scoped_acquire acquire;
                    return PyErr_CheckSignals() == 0;
                });
            }
            // Raises the pending KeyboardInterrupt, if any, after the GIL is held again and the
            // steps already run are counted.
            if (PyErr_Occurred() != nullptr) throw py::error_already_set();
        },
        py::arg("n") = 1, R"doc(
Runs n steps: every particle advanced and drawn, on the fast path (observed when the disc is),
with the GIL released. Ctrl-C (KeyboardInterrupt) stops it between whole steps;
`steps` then counts the steps run. Another thread stepping the same disc waits for this one.)doc");

    disc.def_property_readonly("seed", &PythonDisc::seed, "The seed the disc was started with.");
    disc.def_property_readonly("steps", &PythonDisc::steps, "Steps run since start-up.");
    disc.def_property_readonly(
        "observe", [](const PythonDisc& self) { return self.observation() != nullptr; },
        "Whether every step is observed.");
    disc.def_property_readonly(
        "parameters",
        [](const PythonDisc& self) {
            const Observation* o = self.observation();
            // The observer's parameters are included only for an observed disc.
            return parameter_dict(self.state().params, o != nullptr ? &o->params : nullptr);
        },
        "Every parameter's value by name (the observer's when observing).");

    disc.def("__repr__", [](const PythonDisc& self) {
        return "<discsim.Disc seed=" + std::to_string(self.seed()) +
               " steps=" + std::to_string(self.steps()) +
               (self.observation() != nullptr ? " observed>" : ">");
    });
}

// The particle arrays, each under its own name.
void bind_particle_arrays(DiscClass& disc) {
    for (const auto& a : ParticleSet::all) {
        const auto member = a.member;
        disc.def_property_readonly(
            a.name,
            [member](py::object self) {
                const auto& d = self.cast<const PythonDisc&>();
                return particle_view(d.state().particles.*member, d.state().particles.count, self);
            },
            (std::string(particle_array_doc(a.name)) +
             ": float32, particles 1 to 10000, a read-only view")
                .c_str());
    }
}

// The picture: the frame's words, its red, green and blue, and its PNG for Jupyter.
void bind_picture(DiscClass& disc) {
    disc.def_property_readonly(
        "frame",
        [](py::object self) {
            const auto& d = self.cast<const PythonDisc&>();
            // Strides are in bytes: one row is 1280 words of 4 bytes, 5120 bytes.
            const py::ssize_t word = sizeof(std::uint32_t);
            return read_only_view(d.surface().data(), {surface_height, surface_width},
                                  {surface_width * word, word}, self);
        },
        "The picture: (768, 1280) uint32 words 0xAARRGGBB, row 0 at the top, a read-only view.");
    disc.def("rgb", &rgb_copy,
             "The picture as a new (768, 1280, 3) uint8 array of red, green and blue.");
    // Jupyter calls _repr_png_ to show the disc inline. Encoding runs without the GIL, and an
    // empty result becomes RuntimeError.
    disc.def("_repr_png_", [](const PythonDisc& self) {
        std::optional<std::string> png;
        {
            py::gil_scoped_release release;
            png = self.frame_png();
        }
        if (!png) throw std::runtime_error("cannot encode the frame as PNG");
        return py::bytes(*png);
    });
}

// What the observer measures, as the files of --observe hold it.
void bind_observer_results(DiscClass& disc) {
    disc.def_property_readonly(
        "line_profile",
        [](py::object self) {
            const Observation& o = observed(self.cast<const PythonDisc&>(), "line_profile");
            // One float per velocity bin, 1001 of them, viewed in place.
            return read_only_view(o.line_profile.data(), {histogram_slots}, {sizeof(float)}, self);
        },
        "Summed weight per velocity bin, bins 0 to 1000 (float32, a read-only view).");
    disc.def_property_readonly(
        "velocity_centres",
        [](const PythonDisc& self) {
            // The axis is computed and copied on each access; it is not a view.
            return to_array(velocity_axis(observed(self, "velocity_centres")).centre);
        },
        "The velocity at each velocity bin's centre, bins 0 to 1000.");
    disc.def_property_readonly(
        "delay_hist",
        [](py::object self) {
            const Observation& o = observed(self.cast<const PythonDisc&>(), "delay_hist");
            // Eight bytes a bin, since this histogram is held in double.
            return read_only_view(o.delay_hist.data(), {histogram_slots}, {sizeof(double)}, self);
        },
        "Particle-steps per delay bin, bins 0 to 1000 (float64, a read-only view).");
    disc.def_property_readonly(
        "delay_lower_edges",
        [](const PythonDisc& self) {
            const Observation& o = observed(self, "delay_lower_edges");
            // A fresh array is filled, because each edge is computed from the observer's
            // source_depth and is not stored.
            py::array_t<double> d(histogram_slots);
            auto out = d.mutable_unchecked<1>();
            for (int b = 0; b < histogram_slots; ++b)
                out(b) = delay_bin_lower_edge(b, o.source_depth);
            return d;
        },
        "The delay at each delay bin's lower edge, bins 0 to 1000 (each bin is 1 wide).");
    disc.def_property_readonly(
        "velocity_delay",
        [](py::object self) {
            const Observation& o = observed(self.cast<const PythonDisc&>(), "velocity_delay");
            const py::ssize_t cell = sizeof(double);
            // Strides of one double along the delay index and a whole row of 1001 doubles along
            // the velocity index. The memory is velocity-major, yet Python indexes it as [delay,
            // velocity]: element [2, 5] lies at byte (2 + 5 × 1001) × 8.
            return read_only_view(o.velocity_delay.data(), {histogram_slots, histogram_slots},
                                  {cell, histogram_slots * cell}, self);
        },
        "Summed weight per cell, indexed [delay bin, velocity bin], (1001, 1001) float64, a "
        "read-only view.");
    for (const auto& a : observed_arrays) {
        const auto member = a.member;
        disc.def_property_readonly(
            a.name,
            [member, name = a.name](py::object self) {
                const auto& d = self.cast<const PythonDisc&>();
                return particle_view(observed(d, name).*member, d.state().particles.count, self);
            },
            (std::string(a.doc) + " in the last step: float32, particles 1 to 10000, a "
                                  "read-only view (observed discs only)")
                .c_str());
    }
}

// The echo products, as delay_response.csv, velocity_response.csv and summary.json hold them.
void bind_echo_products(DiscClass& disc) {
    for (const auto& a : echo_arrays) {
        disc.def_property_readonly(
            a.name, [a](const PythonDisc& self) { return to_array(a.of(echo_of(self, a.name))); },
            a.doc);
    }
    disc.def_property_readonly(
        "moments",
        [](const PythonDisc& self) {
            // Goes through the summary's JSON, so moments match summary.json exactly, None
            // included.
            const py::object summary = summary_of(self, "moments");
            return py::object(summary["echo"]);
        },
        "The echo's moments as summary.json's \"echo\" has them: total_weight, centroid_lag, "
        "median_lag, lag quartiles, velocity_centroid, fwhm, sigma_line and the central 99.9 % "
        "ranges; None where no weight was mapped yet.");
    disc.def(
        "summary", [](const PythonDisc& self) { return summary_of(self, "summary"); },
        "What --observe writes to summary.json, as a dict (with no command line).");
}

// The class Disc: the disc with its steps, arrays, picture and observer.
void bind_disc(py::module_& m) {
    // The docstring states the start-up order and the errors that the keyword parsing raises.
    DiscClass disc(m, "Disc", R"doc(
Disc(seed=None, observe=False, **parameters)

A disc started as discsim and discsim-headless start it: the parameters, the seed (the clock's,
seconds since the epoch, when seed is None), the centre marker, then the population. Every model
parameter is a keyword (discsim.defaults() lists them with their shipped values); with
observe=True every step is observed as `discsim-headless --observe` observes it, and the
observer's parameters are keywords too. Values are read as `--set NAME=VALUE` reads them: a float
through its shortest decimal, rounded once to single precision.

Raises ValueError with the command line's message for an unknown parameter, a value that is not
finite or out of range, and values the command line refuses for a run (velocity_span 0,
illum_exponent beyond -10 to 10), and TypeError for a value that is not a number.)doc");
    // Properties are bound group by group onto the one class object.
    bind_start_and_step(disc);
    bind_particle_arrays(disc);
    bind_picture(disc);
    bind_observer_results(disc);
    bind_echo_products(disc);
}

}  // namespace

// The compiled half of the package discsim (python/discsim/__init__.py re-exports it).
PYBIND11_MODULE(_discsim, m) {
    m.doc() =
        "The disc model of discsim: 10,000 test particles on tilted circular orbits, the same\n"
        "start-up, step, drawing and observer as discsim and discsim-headless, bit for bit.\n"
        "Arrays are numpy views into the model's memory (read-only; .copy() to keep them).";

    // Exposed so that Python code can size its arrays without hard-coding 10000, 1280, 768 or
    // 1001.
    m.attr("PARTICLES") = particle_count;
    m.attr("WIDTH") = surface_width;
    m.attr("HEIGHT") = surface_height;
    m.attr("BINS") = histogram_slots;
    m.def(
        "defaults",
        [] {
            // A default-built observer, so that defaults() lists the observer's parameters too,
            // even though a Disc has them only with observe=True.
            const ObservationParameters observer;
            return parameter_dict(DiscParameters{}, &observer);
        },
        "The shipped value of every model and observer parameter, by name.");
    bind_disc(m);
    // Must come before bind_echo_campaign, which adds Echo.campaign to the class bound here.
    bind_echo(m);
    bind_light_curve_functions(m);
    bind_lag_functions(m);
    // The light-curve and lag functions are module-level; only the campaign attaches to Echo.
    bind_echo_campaign(m);
}
