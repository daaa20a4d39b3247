// The physical constants of the light-echo front end and the conversions built on them: masses
// in solar masses, lengths in light-days, times in days, velocities in km/s.
#pragma once

namespace discsim {

inline constexpr double solar_gm = 1.32712440018e20;   // GM of the Sun, m^3 s^-2 (IAU)
inline constexpr double speed_of_light = 299792458.0;  // m s^-1, exact
inline constexpr double seconds_per_day = 86400.0;     // exact
inline constexpr double light_day = speed_of_light * seconds_per_day;  // m
inline constexpr double pi_exact = 3.14159265358979323846;  // for physical angles, not the model's

// The circular orbital speed sqrt(GM / R) in km/s of a mass in solar masses at a radius in
// light-days.
double keplerian_speed(double mass, double radius_days);

// The gravitational radius GM / c^2 of a mass in solar masses, in light-days.
double gravitational_radius_days(double mass);

}  // namespace discsim
