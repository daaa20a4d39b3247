/*
 * Classifies Python values through the C API, so that bools, which Python counts as ints, are
 * refused before any conversion.
 */
#include "python/python_values.h"

namespace py = pybind11;

namespace discsim {

std::string type_name(py::handle value) {
    return Py_TYPE(value.ptr())->tp_name;
}

bool is_whole_number(py::handle value) {
    return !PyBool_Check(value.ptr()) && PyIndex_Check(value.ptr()) != 0;
}

bool converts_to_float(py::handle value) {
    const PyNumberMethods* number = Py_TYPE(value.ptr())->tp_as_number;
    return !PyBool_Check(value.ptr()) && number != nullptr && number->nb_float != nullptr;
}

std::string whole_number_text(py::handle value) {
    // PyNumber_Index returns a new reference, which is stolen here, or null with the Python error
    // set, which error_already_set carries up.
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    return py::str(index);
}

}  // namespace discsim
