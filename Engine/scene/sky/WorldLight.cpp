/*
 * Evaluates the scene's light for a time of day in two stages: the time goes through the time
 * curve to a parameter u, and u then samples both colour curves and places the sun on its circle.
 * Keys come from the XML file or the tables below, and they must be loaded before the first
 * evaluation, which the constructor sees to. Results gather in mState, and FillFXLight copies them
 * with the sky colours into the record the effects read. That copy has to run again after any
 * change to either source. The occlusion queries are created and released here too, apart from the
 * light.
 */
#include "Engine/scene/sky/WorldLight.h"

#include <cmath>

#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Seven keys stand at times 0, 1/6, 2/6 and so on, and each value is the u reached there. Noon is
// the fourth key, so time 0.5 gives u = 0.5 exactly.
constexpr double kBuiltInTime[] = {0, 0.301, 0.43, 0.5, 0.582, 0.734, 1.0};
// The first and last rows of both colour tables are equal, so the light does not jump when the day
// wraps at midnight.
constexpr float kBuiltInAmbient[][3] = {
    {0.12f, 0.185f, 0.39f}, {0.33f, 0.325f, 0.32f}, {0.395f, 0.515f, 0.625f},
    {0.26f, 0.24f, 0.27f},  {0.12f, 0.185f, 0.39f},
};
constexpr float kBuiltInDirect[][3] = {
    {0.055f, 0.18f, 0.51f}, {0.13f, 0.205f, 0.48f},  {0.55f, 0.475f, 0.4f},   {0.86f, 0.775f, 0.635f},
    {0.98f, 0.985f, 0.92f}, {0.975f, 0.955f, 0.93f}, {0.92f, 0.75f, 0.625f},  {0.575f, 0.36f, 0.29f},
    {0.19f, 0.19f, 0.385f}, {0.055f, 0.18f, 0.51f},
};

void BuiltInTime(LightScalarKeys& k) {
    k.count = 0;
    for (double t : kBuiltInTime)
        k.keys[k.count++] = t;
}

// N is deduced from the table, so adding a row respaces the keys by itself. The count is not
// checked here: a table must stay within kMax rows.
template <size_t N>
void BuiltInColors(LightColorKeys& k, const float (&table)[N][3]) {
    k.count = 0;
    for (const auto& c : table) {
        for (int j = 0; j < 3; ++j)
            k.keys[k.count][j] = c[j];
        ++k.count;
    }
}

// The segment of a curve of n >= 2 keys at 0 <= x < 1: its first key i
// and the fraction f within it.
void Segment(uint32_t n, float x, uint32_t& i, float& f) {
    // With 10 keys and x = 0.5, s is 4.5, which gives key 4 and fraction 0.5.
    const double s = double(n - 1) * double(x);
    i = uint32_t(s);
    // The clamp keeps key i + 1 inside the table; f then comes out as 1, the end of the last
    // segment.
    if (i > n - 2)  // x just below 1 rounded onto the last key
        i = n - 2;
    f = float(s - double(i));
}

template <class T>
T Bezier(T p0, T p1, T p2, T p3, float f) {
    const T tf = T(f), g = T(1) - tf;
    return g * g * g * p0 + T(3) * g * g * tf * p1 + T(3) * g * tf * tf * p2 + tf * tf * tf * p3;
}

// Control points of segment i of a uniform Catmull-Rom curve, one-sided at
// both ends; key(j) reads key j.
template <class T, class Key>
T SampleCurve(uint32_t n, float x, Key key) {
    // These early returns leave n >= 2 and 0 <= x < 1, as Segment needs; with n of 0 or 1 its n -
    // 2 would wrap around.
    if (n == 0)
        return T(0);
    if (n == 1 || !(x >= 0.0f))  // NaN samples the first key too
        return key(0);
    if (x >= 1.0f)
        return key(n - 1);
    uint32_t i = 0;
    float f = 0;
    Segment(n, x, i, f);
    const T k0 = key(i), k1 = key(i + 1);
    // An inner control point lies a sixth of the distance between the neighbouring keys away, so
    // adjoining segments meet with the same slope. An end segment has no outer neighbour and uses
    // a third of its own span. For keys 0, 1, 1 the first segment gets p1 = 0.333 and p2 = 0.833,
    // and its middle is 0.5625. With two keys both ends are one-sided and the curve is a straight
    // line.
    const T p1 = i > 0 ? k0 + (k1 - key(i - 1)) / T(6) : k0 + (k1 - k0) / T(3);
    const T p2 = i < n - 2 ? k1 + (k0 - key(i + 2)) / T(6) : k1 + (k0 - k1) / T(3);
    return Bezier(k0, p1, p2, k1, f);
}

}  // namespace

CWorldLight::CWorldLight() {
    ConfigKey file(String(u"WORLD_LIGHT"));
    LoadKeys(file.load(String(u"worldlight.xml")) ? &file : nullptr);
    CreateQueries();
    if (CResourceManager* manager = CResourceManager::Instance()) {
        // Cleared before each lookup, so a name that is not found cannot pick up the texture of
        // the one before. The type is checked because the cast itself checks nothing.
        CResource* r = nullptr;
        manager->GetResource(rtTexture, String(u"sun"), &r);
        mSunTexture = r && r->GetType() == rtTexture ? static_cast<CTexture*>(r) : nullptr;
        r = nullptr;
        manager->GetResource(rtTexture, String(u"moon"), &r);
        mMoonTexture = r && r->GetType() == rtTexture ? static_cast<CTexture*>(r) : nullptr;
        r = nullptr;
        manager->GetResource(rtTexture, String(u"flare"), &r);
        mFlareTexture = r && r->GetType() == rtTexture ? static_cast<CTexture*>(r) : nullptr;
    }
    // Gives the effects a filled record even before the first Update.
    FillFXLight();
}

CWorldLight::~CWorldLight() { ReleaseQueries(); }

void CWorldLight::LoadKeys(ConfigKey* file) {
    // The file's keys are appended below, so the old ones must go first. The light itself changes
    // only at the next Update.
    mState.timeKeys.count = 0;
    mState.ambientKeys.count = 0;
    mState.directKeys.count = 0;
    if (!file || !file->select(String(u"WORLD_LIGHT"))) {
        mState.sunAngle = kDefaultSunAngle;
        BuiltInTime(mState.timeKeys);
        BuiltInColors(mState.ambientKeys, kBuiltInAmbient);
        BuiltInColors(mState.directKeys, kBuiltInDirect);
        return;
    }
    ConfigNode& root = file->currentKey();
    mState.sunAngle = root.getAttributeFloat(String(u"sunangle"), kDefaultSunAngle);
    if (!std::isfinite(mState.sunAngle)) {
        LOG_ERROR(kLogMain, String(u"worldlight.xml: sunangle is not a number, the default is used\n"));
        mState.sunAngle = kDefaultSunAngle;
    }
    const String time(u"TIME"), ambient(u"AMBIENT"), direct(u"DIRECT");
    const String t(u"t"), r(u"r"), g(u"g"), b(u"b");
    bool skipped = false;
    for (const ConfigNode& child : root.children) {
        if (child.name == time) {
            LightScalarKeys& k = mState.timeKeys;
            const float v = child.getAttributeFloat(t, 0.0f);
            // A key's position is its index, so a skipped key moves the others: five keys stand
            // 0.25 apart, the four left stand a third apart. Keys past kMax are dropped without a
            // log line.
            if (!std::isfinite(v))
                skipped = true;
            else if (k.count < LightScalarKeys::kMax)
                k.keys[k.count++] = v;
        } else if (child.name == ambient || child.name == direct) {
            LightColorKeys& k = child.name == ambient ? mState.ambientKeys : mState.directKeys;
            const float c[3] = {child.getAttributeFloat(r, 0.0f), child.getAttributeFloat(g, 0.0f),
                                child.getAttributeFloat(b, 0.0f)};
            if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) {
                skipped = true;
            } else if (k.count < LightColorKeys::kMax) {
                for (int j = 0; j < 3; ++j)
                    k.keys[k.count][j] = c[j];
                ++k.count;
            }
        }
    }
    if (skipped)
        LOG_ERROR(kLogMain, String(u"worldlight.xml: keys that are not numbers were skipped\n"));
    // Each table falls back by itself, so a file may give only some of the curves.
    if (!mState.timeKeys.count) {
        LOG_ERROR(kLogMain, String(u"worldlight.xml: no TIME keys, the built-in ones are used\n"));
        BuiltInTime(mState.timeKeys);
    }
    if (!mState.ambientKeys.count) {
        LOG_ERROR(kLogMain, String(u"worldlight.xml: no AMBIENT keys, the built-in ones are used\n"));
        BuiltInColors(mState.ambientKeys, kBuiltInAmbient);
    }
    if (!mState.directKeys.count) {
        LOG_ERROR(kLogMain, String(u"worldlight.xml: no DIRECT keys, the built-in ones are used\n"));
        BuiltInColors(mState.directKeys, kBuiltInDirect);
    }
}

double CWorldLight::SampleScalar(const LightScalarKeys& keys, float x) {
    return SampleCurve<double>(keys.count, x, [&](uint32_t j) { return keys.keys[j]; });
}

void CWorldLight::SampleColor(const LightColorKeys& keys, float x, float out[3]) {
    for (int c = 0; c < 3; ++c)
        out[c] = SampleCurve<float>(keys.count, x, [&](uint32_t j) { return keys.keys[j][c]; });
}

const LightState& CWorldLight::Update(double timeOfDay) {
    // fmod keeps the sign: 1.25 becomes 0.25, while -0.25 stays negative and SampleCurve answers
    // with the first key.
    const double x = std::fmod(timeOfDay, 1.0);
    // With the built-in keys time 0.25 falls halfway between 0.301 and 0.43 and gives u of about
    // 0.38.
    const double u = SampleScalar(mState.timeKeys, float(x));
    SampleColor(mState.ambientKeys, float(u), mState.ambient);
    SampleColor(mState.directKeys, float(u), mState.direct);
    for (int c = 0; c < 3; ++c) {
        mState.ambientA[c] = mState.ambient[c];
        mState.directA[c] = mState.direct[c];
    }
    mState.ambientA[3] = 1.0f;
    mState.directA[3] = 1.0f;
    // u = 0.25 puts theta at 0, on the horizon, and u = 0.5 puts it at a quarter turn, the highest
    // point.
    const double theta = 2.0 * kPi * u - kPi / 2.0;
    const double z0 = -std::sin(theta);
    // The light travels downwards for u between 0.25 and 0.75. The flag comes from z0 alone,
    // before the sun angle scales it.
    mState.day = z0 < 0.0;
    mState.direction[0] = float(-std::cos(theta));
    // The sun angle splits the height between y and z, so the vector keeps length 1. At noon with
    // 0.785 radians it is about (0, -0.707, -0.707).
    mState.direction[1] = float(-std::sin(theta) * std::cos(double(mState.sunAngle)));
    mState.direction[2] = float(std::sin(double(mState.sunAngle)) * z0);
    FillFXLight();
    return mState;
}

void CWorldLight::SetTimeOfDay(double timeOfDay) {
    Update(timeOfDay);
    const float red = mState.direct[0];
    for (int c = 0; c < 4; ++c) {
        // Scaled from the base colours, not from the last result, so repeated calls do not darken
        // the sky. The fourth component is scaled as well.
        mSkyHigh[c] = mSkyHighBase[c] * red;
        mSkyLow[c] = mSkyLowBase[c] * red;
    }
    // Update filled the record with the previous sky colours, so it must be filled again.
    FillFXLight();
}

void CWorldLight::CreateQueries() {
    mQueryIndex = 0;
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* device = wrapper ? wrapper->GetDevice() : nullptr;
    for (GfxQuery*& query : mQueries) {
        if (query)  // created twice without a release between
            query->Release();
        query = nullptr;
        if (device) {
            gLastHResult = device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query);
            // A failed slot stays null, and ReleaseQueries passes over it.
            if (gLastHResult < 0)
                query = nullptr;
        }
    }
}

void CWorldLight::ReleaseQueries() {
    for (GfxQuery*& query : mQueries) {
        if (query)
            query->Release();
        // Nulling the slot lets a second release, or the destructor after one, do nothing.
        query = nullptr;
    }
}

void CWorldLight::FillFXLight() {
    for (int c = 0; c < 4; ++c) {
        mFXLight.direct[c] = mState.directA[c];
        mFXLight.ambient[c] = mState.ambientA[c];
        mFXLight.skyHigh[c] = mSkyHigh[c];
        mFXLight.skyLow[c] = mSkyLow[c];
    }
    for (int c = 0; c < 3; ++c)
        mFXLight.direction[c] = mState.direction[c];
    // A w of 0 marks a direction, which a 4x4 matrix turns but does not move.
    mFXLight.direction[3] = 0.0f;
}
