#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/float_text.h"

#include "model/disc_parameters.h"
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

}  // namespace
}  // namespace discsim
