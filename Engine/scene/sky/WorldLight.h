#pragma once
// The light of the scene over a day: sun and ambient colours, the sun's
// direction, a day flag and the two sky colours, evaluated from key curves
// at a time of day (0 midnight, 0.5 noon, 1 the next midnight). The curves
// come from "worldlight.xml" (root WORLD_LIGHT) or a built-in table. The
// object also keeps what the sky drawing needs: the "sun", "moon" and
// "flare" textures and a ring of five occlusion queries.
//
// The effects cannot see this module: every Update refills an FXWorldLight
// record that the renderer and the world hand to them.

#include <cstdint>

#include "Engine/graphics/FXScene.h"

class CTexture;
class ConfigKey;
class GfxQuery;

// Up to 64 scalar keys spread evenly over 0..1.
struct LightScalarKeys {
    static constexpr uint32_t kMax = 64;
    double keys[kMax] = {};
    uint32_t count = 0;
};

// Up to 64 colour keys (r, g, b) spread evenly over 0..1.
struct LightColorKeys {
    static constexpr uint32_t kMax = 64;
    float keys[kMax][3] = {};
    uint32_t count = 0;
};

struct LightState {
    float direct[3] = {0, 0, 0};
    float ambient[3] = {0, 0, 0};
    float directA[4] = {0, 0, 0, 1};   // direct colour, alpha 1
    float ambientA[4] = {0, 0, 0, 1};  // ambient colour, alpha 1
    // The direction the sun's light travels; z is up.
    float direction[3] = {0, 0, -1};
    bool day = false;
    // The sun's elevation at noon, radians.
    float sunAngle = 1.0471976f;
    LightColorKeys directKeys;
    LightColorKeys ambientKeys;
    // Time of day to curve parameter.
    LightScalarKeys timeKeys;
};

class CWorldLight {
public:
    static constexpr int kQueryCount = 5;
    static constexpr float kDefaultSunAngle = 0.7853982f;

    // Keys from "worldlight.xml" through the file store, or the built-in
    // ones; then the queries (when a device exists) and the textures (when
    // a resource manager exists).
    CWorldLight();
    virtual ~CWorldLight();
    CWorldLight(const CWorldLight&) = delete;
    CWorldLight& operator=(const CWorldLight&) = delete;

    // Replaces the keys: from a loaded WORLD_LIGHT tree, or the built-in
    // table for null. A table the file leaves empty takes the built-in keys,
    // with a log line; keys with non-finite values are skipped.
    void LoadKeys(ConfigKey* file);

    // Evaluates the light at a time of day; larger values wrap, negative
    // ones sample the first keys.
    const LightState& Update(double timeOfDay);
    // Update, then the sky colours: their base colours times the direct red.
    void SetTimeOfDay(double timeOfDay);

    // Catmull-Rom through the keys, written as Bezier segments with
    // one-sided ends. An empty table gives 0.
    static double SampleScalar(const LightScalarKeys& keys, float x);
    static void SampleColor(const LightColorKeys& keys, float x, float out[3]);

    // The ring of occlusion queries the sky drawing uses: index 0, five new
    // queries (none without a device) / every query released.
    void CreateQueries();
    void ReleaseQueries();

    // The sun by day or the moon by night as a quad through the "sun"
    // effect, its visible pixels counted by the ring of queries, then the
    // flare through "sunflare" as strong as the pixels seen four frames
    // earlier allow. The camera is the scene's (FXScene() view-projection and
    // eye); flag 0 draws nothing and changes nothing.
    void RenderSky(int32_t flag);
    // The flare's four vertices for the turning angles a and b: the corner,
    // then the two texture coordinates.
    static void FlareVertices(float a, float b, float out[4][6]);
    // The flare's strength for a count of visible pixels: sqrt(pixels / 3000).
    static float FlareStrength(uint32_t pixels);
    // How long a query's answer is waited for before the last one is kept.
    static constexpr double kQueryWaitSeconds = 0.005;

    const LightState& GetState() const { return mState; }
    // The light as the effects read it, refilled by every Update.
    const FXWorldLight& GetFXLight() const { return mFXLight; }

    float mSkyHigh[4] = {0.725f, 0.843f, 1.0f, 1.0f};
    float mSkyLow[4] = {0.94f, 1.0f, 1.0f, 1.0f};
    float mSkyHighBase[4] = {0.725f, 0.843f, 1.0f, 1.0f};
    float mSkyLowBase[4] = {0.94f, 1.0f, 1.0f, 1.0f};
    uint32_t mQueryResults[kQueryCount] = {};
    GfxQuery* mQueries[kQueryCount] = {};
    // The query each slot held when the sky drawing last issued it: a slot
    // whose query was never issued has no answer to wait for.
    GfxQuery* mIssuedQueries[kQueryCount] = {};
    int32_t mQueryIndex = 0;
    CTexture* mFlareTexture = nullptr;
    CTexture* mSunTexture = nullptr;
    CTexture* mMoonTexture = nullptr;

private:
    void FillFXLight();

    LightState mState;
    FXWorldLight mFXLight;
};
