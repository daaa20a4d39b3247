#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "support/float_text.h"

#include "model/disc_parameters.h"
#include "model/parameter_settings.h"
#include "model/time_step.h"

namespace discsim {
namespace {

TEST(DerivedValues, ShippedParametersGiveTheShippedValues) {
    const StepConstants c = derive_step_constants(DiscParameters{});
    // The documented values are the floats shown to seven significant digits.
    EXPECT_EQ(seven_digits(c.view.cos_view), "0.9986295");
    EXPECT_EQ(seven_digits(c.view.sin_view), "0.05233596");
    EXPECT_EQ(c.source.source_x, -70.0f);
    EXPECT_EQ(c.source.source_y, 0.0f);
    EXPECT_EQ(c.source.source_height, 0.0f);
    EXPECT_EQ(c.softening_sq, 0.0f);
}

TEST(DerivedValues, SourceLiesOppositeItsAzimuth) {
    DiscParameters params;
    params.source_azimuth_deg = 90.0f;
    params.source_height = 4.0f;
    params.softening = 3.0f;
    const StepConstants c = derive_step_constants(params);
    EXPECT_NEAR(c.source.source_x, 0.0f, 1e-5f);
    EXPECT_EQ(c.source.source_y, -70.0f);
    EXPECT_EQ(c.source.source_height, 4.0f);
    EXPECT_EQ(c.softening_sq, 9.0f);
}

TEST(ParameterTable, EveryNameReachesItsOwnField) {
    for (const ParameterField& field : parameter_fields()) {
        DiscParameters params;
        const auto found = find_parameter(field.name);
        ASSERT_TRUE(found) << field.name;
        if (found->real != nullptr) {
            params.*(found->real) = 12345.0f;
        } else {
            params.*(found->integer) = 12345;
        }
        // Exactly one field differs from the shipped set.
        int changed = 0;
        const DiscParameters shipped;
        for (const ParameterField& other : parameter_fields()) {
            changed += other.real != nullptr ? params.*(other.real) != shipped.*(other.real)
                                             : params.*(other.integer) != shipped.*(other.integer);
        }
        EXPECT_EQ(changed, 1) << field.name;
    }
    EXPECT_FALSE(find_parameter("no_such_parameter"));
}

// The model's one check of a run's values: the settings that make every particle's numbers
// meaningless are refused with their names; the edges that still make a run are taken.
TEST(RunCheck, RefusesValuesThatMakeTheRunMeaninglessAndTakesTheirEdges) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> settings;
        const char* says;  // empty: taken
    };
    const Case cases[] = {
        {{}, ""},
        {{{"r_min", "1000"}, {"r_max", "1000"}}, ""},  // a ring
        {{{"r_min", "1"}, {"r_max", "5"}}, ""},
        {{{"kepler_k", "300"}, {"r_min", "5"}, {"r_max", "900"}}, ""},
        {{{"kepler_k", "1e-30"}}, ""},  // slow, but a run
        {{{"softening", "1e19"}}, ""},  // squared: 1e38, still a float
        {{{"kepler_k", "0"}}, "kepler_k must be above 0"},
        {{{"kepler_k", "-30"}}, "kepler_k must be above 0"},
        {{{"r_min", "-1"}}, "r_min must not be negative, got r_min=-1"},
        {{{"r_min", "0"}, {"r_max", "-2"}}, "r_max must not be negative"},
        {{{"r_min", "301"}}, "r_min must not exceed r_max, got r_min=301 and r_max=300"},
        {{{"softening", "2e19"}}, "softening squared is not finite"},
        // 30 / 0: the innermost orbit would turn infinitely fast.
        {{{"r_min", "0"}}, "angular speed at r_min"},
        {{{"r_min", "1e-30"}}, "angular speed at r_min"},
    };
    for (const Case& c : cases) {
        DiscParameters params;
        std::string shown;
        for (const auto& [name, value] : c.settings) {
            ASSERT_EQ(set_parameter(params, nullptr, name, value), "");
            shown += std::string(name) + "=" + value + " ";
        }
        const std::string problem = run_parameters_problem(params, nullptr);
        if (*c.says == '\0') {
            EXPECT_EQ(problem, "") << shown;
        } else {
            EXPECT_NE(problem.find(c.says), std::string::npos) << shown << ": " << problem;
        }
    }
}

}  // namespace
}  // namespace discsim
