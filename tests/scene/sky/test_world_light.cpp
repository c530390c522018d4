#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "Engine/core/Config.h"
#include "Engine/core/Store.h"
#include "Engine/scene/sky/WorldLight.h"
#include "support/TempDir.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The built-in direct keys, for checks computed apart from the curve code.
constexpr double kDirect[10][3] = {
    {0.055, 0.18, 0.51}, {0.13, 0.205, 0.48},  {0.55, 0.475, 0.4},  {0.86, 0.775, 0.635}, {0.98, 0.985, 0.92},
    {0.975, 0.955, 0.93}, {0.92, 0.75, 0.625}, {0.575, 0.36, 0.29}, {0.19, 0.19, 0.385},  {0.055, 0.18, 0.51},
};

std::unique_ptr<ConfigKey> Parse(const std::string& xml) {
    auto key = std::make_unique<ConfigKey>(String(u"WORLD_LIGHT"));
    EXPECT_TRUE(key->loadFromBytes(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(),
                                   String(u"worldlight.xml")))
        << xml;
    return key;
}

// A world light with the keys of an XML text.
std::unique_ptr<CWorldLight> LightOf(const std::string& xml) {
    auto light = std::make_unique<CWorldLight>();
    auto key = Parse(xml);
    light->LoadKeys(key.get());
    return light;
}

double U(CWorldLight& light, double t) {
    light.Update(t);
    // u is recovered from the direction's x: -sin(2 pi u).
    return CWorldLight::SampleScalar(light.GetState().timeKeys, float(std::fmod(t, 1.0)));
}

TEST(WorldLight, BuiltInKeysAtNoon) {
    CWorldLight light;  // no file store: the built-in keys
    const LightState& s = light.GetState();
    EXPECT_EQ(s.timeKeys.count, 7u);
    EXPECT_EQ(s.ambientKeys.count, 5u);
    EXPECT_EQ(s.directKeys.count, 10u);
    EXPECT_FLOAT_EQ(s.sunAngle, 0.7853982f);

    light.Update(0.5);
    EXPECT_EQ(CWorldLight::SampleScalar(s.timeKeys, 0.5f), 0.5);
    // Between the fifth and sixth direct keys, half way.
    for (int c = 0; c < 3; ++c) {
        const double k3 = kDirect[3][c], k4 = kDirect[4][c], k5 = kDirect[5][c], k6 = kDirect[6][c];
        const double p1 = k4 + (k5 - k3) / 6, p2 = k5 + (k4 - k6) / 6;
        EXPECT_NEAR(s.direct[c], (k4 + 3 * p1 + 3 * p2 + k5) / 8, 1e-6) << c;
        EXPECT_EQ(s.directA[c], s.direct[c]);
    }
    EXPECT_EQ(s.directA[3], 1.0f);
    EXPECT_EQ(s.ambientA[3], 1.0f);
    EXPECT_TRUE(s.day);
    const double a = s.sunAngle;
    EXPECT_NEAR(s.direction[0], 0.0, 1e-6);
    EXPECT_NEAR(s.direction[1], -std::cos(a), 1e-6);
    EXPECT_NEAR(s.direction[2], -std::sin(a), 1e-6);

    // The effects' record follows every update.
    const FXWorldLight& fx = light.GetFXLight();
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(fx.direct[c], s.direct[c]);
        EXPECT_EQ(fx.ambient[c], s.ambient[c]);
        EXPECT_EQ(fx.direction[c], s.direction[c]);
    }
    EXPECT_EQ(fx.direction[3], 0.0f);
}

TEST(WorldLight, TimeOfDayWrapsAndWarps) {
    CWorldLight light;
    const LightState& s = light.GetState();
    // Six in the morning with the built-in keys is 0.4107 of the curve.
    EXPECT_NEAR(U(light, 0.3), 0.4107, 5e-5);
    EXPECT_TRUE(s.day);

    light.Update(0.25);
    const LightState quarter = s;
    light.Update(1.25);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(s.direct[c], quarter.direct[c]);
        EXPECT_EQ(s.ambient[c], quarter.ambient[c]);
        EXPECT_EQ(s.direction[c], quarter.direction[c]);
    }

    // Negative times sample the first keys: midnight, light pointing up.
    light.Update(-0.25);
    EXPECT_FLOAT_EQ(s.direct[0], 0.055f);
    EXPECT_FLOAT_EQ(s.direct[2], 0.51f);
    EXPECT_FLOAT_EQ(s.ambient[1], 0.185f);
    EXPECT_FALSE(s.day);
    EXPECT_NEAR(s.direction[2], std::sin(s.sunAngle), 1e-6);
    // So does a time that is not a number.
    light.Update(std::nan(""));
    EXPECT_FLOAT_EQ(s.direct[0], 0.055f);

    // The sun travels east to west: direction (-sin 2 pi u, cos 2 pi u cos a, cos 2 pi u sin a).
    for (double t : {0.1, 0.35, 0.6, 0.8, 0.95}) {
        light.Update(t);
        const double u = CWorldLight::SampleScalar(s.timeKeys, float(t));
        const double a = s.sunAngle;
        EXPECT_NEAR(s.direction[0], -std::sin(2 * kPi * u), 1e-5) << t;
        EXPECT_NEAR(s.direction[1], std::cos(2 * kPi * u) * std::cos(a), 1e-5) << t;
        EXPECT_NEAR(s.direction[2], std::cos(2 * kPi * u) * std::sin(a), 1e-5) << t;
        EXPECT_EQ(s.day, std::cos(2 * kPi * u) < 0) << t;
    }
}

TEST(WorldLight, KeyFileTables) {
    // One TIME key maps every time to it.
    auto one = LightOf(R"(<WORLD_LIGHT><TIME t="0.7"/></WORLD_LIGHT>)");
    for (double t : {0.0, 0.2, 0.5, 0.99})
        EXPECT_FLOAT_EQ(float(U(*one, t)), 0.7f) << t;

    // Two TIME keys 0 and 1: u = x.
    auto two = LightOf(R"(<WORLD_LIGHT sunangle="0.5"><TIME t="0"/><TIME t="1"/></WORLD_LIGHT>)");
    EXPECT_FLOAT_EQ(two->GetState().sunAngle, 0.5f);
    for (double t : {0.0, 0.13, 0.5, 0.77, 0.999})
        EXPECT_NEAR(U(*two, t), t, 1e-6) << t;

    // Tables of different lengths, interleaved, each spread over 0..1.
    auto mixed = LightOf(R"(<WORLD_LIGHT>
        <TIME t="0"/><DIRECT r="0" g="0" b="0"/><AMBIENT r="1" g="1" b="1"/>
        <DIRECT r="1" g="0.5" b="0.25"/><TIME t="1"/><AMBIENT r="0" g="0" b="0"/>
        <AMBIENT r="1" g="1" b="1"/><time t="0.5"/><OTHER t="3"/></WORLD_LIGHT>)");
    const LightState& s = mixed->GetState();
    EXPECT_EQ(s.timeKeys.count, 2u);  // "time" is not "TIME"
    EXPECT_EQ(s.directKeys.count, 2u);
    EXPECT_EQ(s.ambientKeys.count, 3u);
    mixed->Update(0.5);
    // Two direct keys: the middle of the one segment (one-third chords) is the mean.
    EXPECT_NEAR(s.direct[0], 0.5, 1e-6);
    EXPECT_NEAR(s.direct[1], 0.25, 1e-6);
    // Three ambient keys: 0.5 falls on the middle key.
    EXPECT_NEAR(s.ambient[0], 0.0, 1e-6);
    mixed->Update(0.0);
    EXPECT_NEAR(s.ambient[0], 1.0, 1e-6);
    EXPECT_NEAR(s.direct[0], 0.0, 1e-6);

    // A 65th key is ignored.
    std::string many = "<WORLD_LIGHT>";
    for (int i = 0; i < 64; ++i)
        many += "<TIME t=\"" + std::to_string(i / 63.0) + "\"/>";
    many += "<TIME t=\"5\"/></WORLD_LIGHT>";
    auto full = LightOf(many);
    EXPECT_EQ(full->GetState().timeKeys.count, 64u);
    EXPECT_NEAR(full->GetState().timeKeys.keys[63], 1.0, 1e-6);
    EXPECT_NEAR(U(*full, 0.999), 0.999, 1e-4);

    // A table the file leaves empty takes the built-in keys; missing
    // attributes read 0; keys that are not numbers are skipped.
    auto sparse = LightOf(R"(<WORLD_LIGHT sunangle="nan"><DIRECT r="0.5"/><DIRECT r="inf" g="0" b="0"/></WORLD_LIGHT>)");
    const LightState& t = sparse->GetState();
    EXPECT_EQ(t.timeKeys.count, 7u);
    EXPECT_EQ(t.ambientKeys.count, 5u);
    ASSERT_EQ(t.directKeys.count, 1u);
    EXPECT_EQ(t.directKeys.keys[0][0], 0.5f);
    EXPECT_EQ(t.directKeys.keys[0][1], 0.0f);
    EXPECT_FLOAT_EQ(t.sunAngle, 0.7853982f);
    sparse->Update(0.3);
    EXPECT_EQ(t.direct[0], 0.5f);
}

TEST(WorldLight, SkyColoursFollowTheDirectRed) {
    CWorldLight light;
    light.SetTimeOfDay(0.3);
    const float red = light.GetState().direct[0];
    const float high[4] = {0.725f, 0.843f, 1.0f, 1.0f}, low[4] = {0.94f, 1.0f, 1.0f, 1.0f};
    for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(light.mSkyHigh[c], high[c] * red);
        EXPECT_FLOAT_EQ(light.mSkyLow[c], low[c] * red);
        EXPECT_EQ(light.GetFXLight().skyHigh[c], light.mSkyHigh[c]);
        EXPECT_EQ(light.GetFXLight().skyLow[c], light.mSkyLow[c]);
    }
    // Update alone leaves the sky as it was.
    light.Update(0.0);
    EXPECT_FLOAT_EQ(light.mSkyHigh[0], high[0] * red);
}

TEST(WorldLight, KeyFileThroughTheStore) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "Work");
    std::filesystem::create_directories(dir.path() / "Assets");
    CStore store((dir.path() / "Work").string());
    CStore* saved = gStore;
    gStore = &store;
    {
        CWorldLight missing;  // no file: the built-in keys
        EXPECT_EQ(missing.GetState().timeKeys.count, 7u);
        EXPECT_FLOAT_EQ(missing.GetState().sunAngle, 0.7853982f);
    }
    std::ofstream(dir.path() / "Assets" / "worldlight.xml")
        << R"(<WORLD_LIGHT sunangle="1.0"><TIME t="0"/><TIME t="1"/><DIRECT r="1" g="1" b="1"/></WORLD_LIGHT>)";
    {
        CWorldLight fromFile;
        EXPECT_EQ(fromFile.GetState().timeKeys.count, 2u);
        EXPECT_EQ(fromFile.GetState().directKeys.count, 1u);
        EXPECT_EQ(fromFile.GetState().ambientKeys.count, 5u);  // built-in
        EXPECT_FLOAT_EQ(fromFile.GetState().sunAngle, 1.0f);
        // No device and no resource manager here.
        for (GfxQuery* q : fromFile.mQueries)
            EXPECT_EQ(q, nullptr);
        EXPECT_EQ(fromFile.mSunTexture, nullptr);
    }
    // A root of another name is not a world light file.
    std::ofstream(dir.path() / "Assets" / "worldlight.xml") << R"(<LIGHT sunangle="1.0"><TIME t="0.3"/></LIGHT>)";
    {
        CWorldLight other;
        EXPECT_EQ(other.GetState().timeKeys.count, 7u);
    }
    gStore = saved;
}

}  // namespace

namespace {

// The sample tree's key file holds the same day as the built-in table.
TEST(WorldLight, SampleKeyFileMatchesTheBuiltInDay) {
    CStore store(std::string(TEST_DATA_DIR) + "/Work");
    CStore* saved = gStore;
    gStore = &store;
    ConfigKey file(String(u"WORLD_LIGHT"));
    ASSERT_TRUE(file.load(String(u"worldlight.xml")));
    CWorldLight sample;
    gStore = saved;
    CWorldLight builtIn;
    const LightState &a = sample.GetState(), &b = builtIn.GetState();
    EXPECT_EQ(a.timeKeys.count, b.timeKeys.count);
    EXPECT_EQ(a.directKeys.count, b.directKeys.count);
    EXPECT_EQ(a.ambientKeys.count, b.ambientKeys.count);
    EXPECT_EQ(a.sunAngle, b.sunAngle);
    for (double t = 0.0; t < 1.0; t += 0.0625) {
        sample.Update(t);
        builtIn.Update(t);
        for (int c = 0; c < 3; ++c) {
            // The file's time keys are read as floats.
            EXPECT_NEAR(a.direct[c], b.direct[c], 1e-5) << t;
            EXPECT_NEAR(a.ambient[c], b.ambient[c], 1e-5) << t;
            EXPECT_NEAR(a.direction[c], b.direction[c], 1e-5) << t;
        }
    }
}

}  // namespace
