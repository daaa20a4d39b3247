/*
 * Binds the Python class Echo, an echo-mapping disc described in physical units. Keywords are
 * parsed into an EchoSetup, and echo_model turns that into a model run or a one-line problem,
 * raised as ValueError. PythonEcho then runs the steps. Every result property recomputes a
 * PhysicalEcho with the GIL released and converts the needed part into a fresh numpy array, list
 * or dict. bind_echo binds construction and running first, then the results, then the per-particle
 * arrays, write and repr.
 */
#include "python/echo_class.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <memory>
#include <string>

#include "model/parameter_settings.h"
#include "python/keyword_parameters.h"
#include "python/python_echo.h"

namespace py = pybind11;

namespace discsim {

namespace {

using EchoClass = py::class_<PythonEcho>;

// The setup from keywords: each a number, or None to leave it to the geometry (or unset).
EchoSetup setup_from(const py::kwargs& keywords) {
    // Fields not passed keep EchoSetup's defaults.
    EchoSetup setup;
    for (const auto& [key, value] : keywords) {
        const std::string name = py::str(key);
        const auto field = find_echo_field(name);
        if (!field) {
            throw py::type_error("Echo() got an unexpected keyword argument '" + name +
                                 "' (known: " + known_echo_names() + ", seed)");
        }
        // None is stored as NaN, which marks the value as unset so that it is chosen from the
        // geometry.
        if (value.is_none()) {
            setup.*(field->value) = NAN;
            continue;
        }
        // Python's bool counts as a number, so it is refused explicitly; otherwise mass=True would
        // pass as 1.
        if (PyBool_Check(value.ptr()) || !PyNumber_Check(value.ptr()) ||
            PyUnicode_Check(value.ptr())) {
            throw py::type_error("value of " + name + " must be a number or None, not " +
                                 std::string(Py_TYPE(value.ptr())->tp_name));
        }
        // Converted through Python's float(), so ints, numpy scalars and any object with __float__
        // are accepted. An int too large for a double raises OverflowError there.
        const double v = py::cast<double>(py::float_(py::reinterpret_borrow<py::object>(value)));
        // Infinity and NaN are refused, so NaN can only come from None.
        if (!std::isfinite(v)) throw py::value_error("value of " + name + " must be finite");
        setup.*(field->value) = v;
    }
    return setup;
}

py::array_t<double> to_array(const std::vector<double>& values) {
    // Copies the vector, so the array outlives the PhysicalEcho it came from.
    return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
}

// A property computed from the echo so far, without the GIL while it is computed.
template <typename F>
void echo_property(EchoClass& c, const char* name, F pick, const char* doc) {
    c.def_property_readonly(
        name,
        [pick](const PythonEcho& self) {
            PhysicalEcho e;
            {
                py::gil_scoped_release release;
                // The whole echo is rebuilt on each property read, so reading several properties
                // repeats the work.
                e = self.echo();
            }
            // Runs with the GIL held again, because pick builds Python objects.
            return pick(e);
        },
        doc);
}

void bind_start_and_run(EchoClass& c) {
    c.def(py::init([](py::object seed, py::kwargs keywords) {
              const EchoSetup setup = setup_from(keywords);
              std::string problem;
              // echo_model reports failure through problem rather than by throwing; a non-empty
              // problem means the model must not be used.
              const EchoModel model = echo_model(setup, problem);
              if (!problem.empty()) throw py::value_error(problem);
              return std::make_unique<PythonEcho>(model, seed_from(seed));
          }),
          py::arg("seed") = py::none());
    c.def(
        "run",
        [](PythonEcho& self, std::int64_t steps) -> PythonEcho& {
            // Checked before the unsigned cast, so -1 cannot become 2^64 - 1 steps.
            if (steps < 0)
                throw py::value_error("steps must be 0 or more, got " + std::to_string(steps));
            {
                py::gil_scoped_release release;
                // The callback reacquires the GIL only to check for Ctrl-C; returning false stops
                // the run between whole steps.
                self.run(static_cast<std::uint64_t>(steps), [] {
                    py::gil_scoped_acquire acquire;
                    return PyErr_CheckSignals() == 0;
                });
            }
            if (PyErr_Occurred() != nullptr) throw py::error_already_set();
            // Returns the same Python object, so that calls can be chained on the model.
            return self;
        },
        py::arg("steps"), py::return_value_policy::reference_internal,
        "Runs that many observed steps (the GIL released; Ctrl-C stops between whole steps) and "
        "returns the model, so that Echo(...).run(20000).moments reads at once.");
    c.def_property_readonly("seed", &PythonEcho::seed, "The seed the run started with.");
    c.def_property_readonly("steps", &PythonEcho::steps, "Steps run so far.");
    c.def_property_readonly(
        "setup",
        [](const PythonEcho& self) {
            py::dict d;
            for (const auto& f : echo_fields())
                d[py::str(std::string(f.name))] = self.model().setup.*(f.value);
            return d;
        },
        "The setup as run: radii in light-days and gravitational radii, every grid value chosen.");
    c.def_property_readonly(
        "model_parameters",
        [](const PythonEcho& self) {
            py::dict d;
            for (const auto& p : parameter_texts(self.model().params, &self.model().observation))
                d[py::str(p.name)] = p.value.find_first_not_of("-0123456789") == std::string::npos
                                         ? py::object(py::int_(std::stoll(p.value)))
                                         : py::object(py::float_(py::str(p.value)));
            return d;
        },
        "The model run's parameters, as discsim.Disc takes them.");
    c.def_property_readonly(
        "step_days", [](const PythonEcho& self) { return self.model().step_days; },
        "The time one step stands for, in days.");
}

void bind_echo_results(EchoClass& c) {
    echo_property(
        c, "delay_axis", [](const PhysicalEcho& e) { return to_array(e.delay_axis.centre); },
        "Each lag bin's centre, days from the continuum.");
    echo_property(
        c, "transfer_function", [](const PhysicalEcho& e) { return to_array(e.transfer_function); },
        "Psi(tau) per day, unit integral over the lag grid.");
    echo_property(
        c, "transfer_sum", [](const PhysicalEcho& e) { return e.transfer_sum; },
        "The summed weight Psi(tau) was normalised by.");
    echo_property(
        c, "velocity_axis", [](const PhysicalEcho& e) { return to_array(e.velocity_axis.centre); },
        "Each velocity bin's centre, km/s, receding positive.");
    echo_property(
        c, "line_profile", [](const PhysicalEcho& e) { return to_array(e.line_profile); },
        "Psi(v) per km/s, unit integral over the velocity grid.");
    echo_property(
        c, "velocity_delay_map",
        [](const PhysicalEcho& e) {
            // Rows follow the lag axis and columns the velocity axis. The copy relies on the map
            // holding rows × columns values, row by row.
            const auto rows = static_cast<py::ssize_t>(e.delay_axis.centre.size());
            const auto columns = static_cast<py::ssize_t>(e.velocity_axis.centre.size());
            py::array_t<double> map({rows, columns});
            std::copy(e.velocity_delay_map.begin(), e.velocity_delay_map.end(), map.mutable_data());
            return map;
        },
        "Psi(v, tau) per day per km/s, lag rows by velocity columns, unit integral.");
    echo_property(
        c, "moments",
        [](const PhysicalEcho& e) {
            py::dict d;
            for (const auto& m : echo_moments(e))
                d[m.name] = std::isfinite(m.value) ? py::object(py::float_(m.value)) : py::none();
            return d;
        },
        "centroid_lag, median_lag and the quartiles (days); velocity_centroid, fwhm, sigma_line "
        "(km/s). None while no light is mapped.");
    echo_property(
        c, "warnings", [](const PhysicalEcho& e) { return e.warnings; },
        "Why the echo may be less than it seems, one line each.");
}

void bind_particles_and_write(EchoClass& c) {
    // Binds both properties from one lambda. Each access computes both the lags and the velocities
    // and returns only one of them.
    for (const bool lag : {true, false}) {
        c.def_property_readonly(
            lag ? "delay" : "velocity",
            [lag](const PythonEcho& self) {
                std::vector<double> lags, velocities;
                {
                    py::gil_scoped_release release;
                    self.particle_lags(lags, velocities);
                }
                return to_array(lag ? lags : velocities);
            },
            lag ? "Each particle's lag in the last step, days from the continuum."
                : "Each particle's line-of-sight velocity in the last step, km/s, receding "
                  "positive.");
    }
    c.def(
        "write",
        [](const PythonEcho& self, const py::object& folder) {
            // The name as the bytes the file system gets (os.fsencode undoes the surrogate
            // escapes of a str made from a name that is not UTF-8; bytes pass as they are).
            const std::string path = py::bytes(py::module_::import("os").attr("fsencode")(folder));
            std::string problem;
            {
                py::gil_scoped_release release;
                // The write runs without the GIL. An empty problem means the files were written.
                problem = self.write(path);
            }
            if (!problem.empty()) {
                // The message names the folder as given: decoded as os.fsdecode does, so that
                // bytes that are not UTF-8 survive as surrogate escapes.
                const py::object message =
                    py::module_::import("os").attr("fsdecode")(py::bytes(problem));
                // Sets the str object itself as the ValueError's message, so the surrogate escapes
                // are kept rather than re-encoded by pybind11.
                PyErr_SetObject(PyExc_ValueError, message.ptr());
                throw py::error_already_set();
            }
        },
        py::arg("folder"),
        "Writes the files of discsim-headless --echo ... --observe FOLDER, whole or not at all.");
    c.def("__repr__", [](const PythonEcho& self) {
        return "<discsim.Echo seed=" + std::to_string(self.seed()) +
               " steps=" + std::to_string(self.steps()) + ">";
    });
}

}  // namespace

void bind_echo(py::module_& m) {
    // The signature in the docstring lists the keywords that setup_from accepts, plus seed.
    EchoClass c(m, "Echo", R"doc(
Echo(seed=None, *, mass=1e8, inner_radius=2, outer_radius=20, inclination=30, opening_angle=0,
     lamp_height=0, illumination_index=2, delay_step=None, delay_max=None, velocity_step=None,
     velocity_max=None, inner_radius_rg=None, outer_radius_rg=None, lamp_radius=0,
     lamp_azimuth=0)

A disc as an echo mapper describes it: mass in solar masses, radii in light-days (or
gravitational radii), angles in degrees, the lamp's height above the centre on the observer's
side in light-days, the illumination law 1/d**illumination_index. It chooses the exact model
run that realises it; lags come out in days from the continuum, velocities in km/s, receding
positive. A grid value of None is chosen from the geometry so that the whole response fits.
Raises ValueError with one line for a setup that cannot be run.)doc");
    // Construction and running are bound before the result properties.
    bind_start_and_run(c);
    bind_echo_results(c);
    bind_particles_and_write(c);
}

}  // namespace discsim
