// Lookup by name in a table of settable fields (the model's parameters, the observer's).
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace discsim {

// The field of that name, or nothing; Field has a `name`.
template <class Field>
std::optional<Field> find_named(std::span<const Field> fields, std::string_view name) {
    for (const Field& f : fields) {
        if (f.name == name) return f;
    }
    return std::nullopt;
}

}  // namespace discsim
