/*
 * Converts solar masses and light-days into orbital speeds in km/s and gravitational radii in
 * light-days.
 */
#include "model/physical_units.h"

#include <cmath>

namespace discsim {

double keplerian_speed(double mass, double radius_days) {
    return std::sqrt(mass * solar_gm / (radius_days * light_day)) / 1000.0;
}

double gravitational_radius_days(double mass) {
    return mass * solar_gm / (speed_of_light * speed_of_light) / light_day;
}

}  // namespace discsim
