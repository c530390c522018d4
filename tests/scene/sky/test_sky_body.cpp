// The moon's place in the sky: ranges over many dates, the direction's
// cases, the hour angle's edge case and a few positions against an
// independent computation of the same formulas (tools/moon_positions.py,
// its output kept in tests/fixtures/sky/moon_positions.csv).

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/scene/sky/SkyBody.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kTwoPi = float(2.0 * kPi);

TEST(SkyBody, ConstructionHoldsTheDefaults) {
    CSkyBody moon;
    EXPECT_EQ(moon.mDayNumber, 0.0);
    EXPECT_EQ(moon.mHourAngle, 0.0);
    EXPECT_FLOAT_EQ(moon.mAzimuthUsed, 1.5707964f);
    EXPECT_FLOAT_EQ(moon.mAltitudeUsed, 0.7853982f);
}

TEST(SkyBody, AnglesStayInTheirRangesOverManyDates) {
    CSkyBody moon;
    int southern = 0, negativeLatitude = 0;
    for (int k = 0; k < 4000; ++k) {
        const double day = -40000.0 + k * 19.37;
        const double sidereal = std::fmod(k * 47.3, 720.0) - 180.0;  // also outside 0 .. 360
        const float latitude = float(std::fmod(k * 13.7, 180.0) - 90.0);
        moon.Update(day, sidereal, latitude);
        ASSERT_GE(moon.mEclipticLongitude, 0.0f) << day;
        ASSERT_LT(moon.mEclipticLongitude, kTwoPi) << day;
        ASSERT_GE(moon.mEclipticLatitude, 0.0f) << day;
        ASSERT_LT(moon.mEclipticLatitude, kTwoPi) << day;
        ASSERT_GE(moon.mAzimuth, 0.0f) << day;
        ASSERT_LT(moon.mAzimuth, kTwoPi) << day;
        ASSERT_GE(moon.mAltitude, -float(kPi / 2) - 1e-6f) << day;
        ASSERT_LE(moon.mAltitude, float(kPi / 2) + 1e-6f) << day;
        ASSERT_GE(moon.mRightAscension, 0.0f);
        ASSERT_LT(moon.mRightAscension, 360.0f);
        ASSERT_GT(moon.mDistance, 55.0f);
        ASSERT_LT(moon.mDistance, 65.0f);
        // The direction is a unit vector from the body toward the observer.
        const float* d = moon.mDirection;
        ASSERT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-5f);
        ASSERT_NEAR(d[2], -std::sin(moon.mAltitude), 1e-5f);
        southern += moon.mAzimuth > kPi;
        // A latitude south of the ecliptic is held below 2 pi.
        negativeLatitude += moon.mEclipticLatitude > kPi;
    }
    EXPECT_GT(southern, 100);
    EXPECT_GT(negativeLatitude, 100);
}

TEST(SkyBody, DirectionCases) {
    struct Case {
        float azimuth, altitude;
        float x, y, z;
    };
    const float h = float(kPi / 2);
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, -1.0f, 0.0f},  // north on the horizon: the light goes south
        {h, 0.0f, -1.0f, 0.0f, 0.0f},     // east: it goes west
        {0.0f, h, 0.0f, 0.0f, -1.0f},     // overhead: straight down
        {1.0f, h, 0.0f, 0.0f, -1.0f},
    };
    for (const Case& c : cases) {
        float d[3];
        CSkyBody::DirectionOf(c.azimuth, c.altitude, d);
        EXPECT_NEAR(d[0], c.x, 1e-6f) << c.azimuth << " " << c.altitude;
        EXPECT_NEAR(d[1], c.y, 1e-6f) << c.azimuth << " " << c.altitude;
        EXPECT_NEAR(d[2], c.z, 1e-6f) << c.azimuth << " " << c.altitude;
    }
    // Through Update: the direction follows (-cos h sin A, -cos h cos A, -sin h).
    CSkyBody moon;
    for (double day : {0.0, 123.4, -5000.0}) {
        moon.Update(day, 40.0, 50.4f);
        const float A = moon.mAzimuth, hh = moon.mAltitude;
        EXPECT_NEAR(moon.mDirection[0], -std::cos(hh) * std::sin(A), 1e-5f);
        EXPECT_NEAR(moon.mDirection[1], -std::cos(hh) * std::cos(A), 1e-5f);
        EXPECT_NEAR(moon.mDirection[2], -std::sin(hh), 1e-5f);
        EXPECT_EQ(moon.mAzimuthUsed, A);
        EXPECT_EQ(moon.mAltitudeUsed, hh);
    }
}

TEST(SkyBody, HourAngleZeroWhenSiderealTimeIsTheRightAscension) {
    CSkyBody moon;
    const float latitude = 50.433334f;
    moon.Update(0.0, 0.0, latitude);
    const double ra = moon.mRightAscension;
    moon.Update(0.0, ra, latitude);
    EXPECT_NEAR(moon.mHourAngle, 0.0, 1e-6);
    const double expected = 90.0 - std::fabs(double(latitude) - double(moon.mDeclination));
    EXPECT_NEAR(double(moon.mAltitude) * 180.0 / kPi, expected, 1e-3);
    // Due south (or north) at culmination.
    EXPECT_NEAR(std::cos(double(moon.mAzimuth)), moon.mDeclination < latitude ? -1.0 : 1.0, 1e-4);
}

TEST(SkyBody, HorizonAngle) {
    EXPECT_DOUBLE_EQ(HorizonAngleDegrees(0.0, 1.0), 0.0);
    EXPECT_DOUBLE_EQ(HorizonAngleDegrees(1.0, 0.0), 90.0);
    EXPECT_DOUBLE_EQ(HorizonAngleDegrees(-1.0, 0.0), 270.0);
    EXPECT_NEAR(HorizonAngleDegrees(-1e-9, 1.0), 360.0, 1e-6);
}

TEST(SkyBody, PositionsAgreeWithAnIndependentComputation) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/tests/fixtures/sky/moon_positions.csv");
    ASSERT_TRUE(in.good());
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::vector<double> v;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ','))
            v.push_back(std::stod(cell));
        ASSERT_EQ(v.size(), 10u) << line;
        CSkyBody moon;
        moon.Update(v[0], v[1], float(v[2]));
        // The engine keeps floats: a ten-thousandth of a radian, a
        // hundredth of a degree.
        auto angle = [](double a, double b) {
            const double d = std::fabs(std::remainder(a - b, 2.0 * kPi));
            return d;
        };
        EXPECT_LT(angle(moon.mEclipticLongitude, v[3]), 1e-4) << line;
        EXPECT_LT(angle(moon.mEclipticLatitude, v[4]), 1e-4) << line;
        EXPECT_NEAR(moon.mDistance, v[5], 1e-3) << line;
        EXPECT_NEAR(std::remainder(moon.mRightAscension - v[6], 360.0), 0.0, 1e-2) << line;
        EXPECT_NEAR(moon.mDeclination, v[7], 1e-2) << line;
        EXPECT_NEAR(moon.mAltitude, v[8], 2e-4) << line;
        EXPECT_LT(angle(moon.mAzimuth, v[9]), 2e-4) << line;
        ++rows;
    }
    EXPECT_GE(rows, 5);
}

}  // namespace
