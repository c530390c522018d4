/*
 * Poses and draws a vehicle at one of four detail levels, and gives other code access to named
 * frames in its meshes. BindParts looks the controllers up by name once, setters such as
 * SetLeftTrack then store values in their channels, and Render passes those values to the bones
 * before it draws the mesh. A part the model lacks stays a null pointer, so code using the bound
 * arrays tests each slot. Frames for instances and crew come from the level 3 mesh, while the
 * plane's propeller frames come from level 0. The plane model reuses the vehicle path and draws
 * its propellers after the body.
 */
#include "Engine/models/VehicleModel.h"

#include "Engine/graphics/AnimationEffect.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/SkinnedMesh.h"
#include "ailib/aarmament.h"

namespace {

// A controller of the map by name; null when there is none (no entry is added).
CBoneController* Part(const std::map<String, CBoneController*>& map, const String& name) {
    const auto it = map.find(name);
    return it != map.end() ? it->second : nullptr;
}

String Numbered(const char16_t* format, int i) { return String(Format(format, i)); }

}  // namespace

// Maps a part word to its code, 1 to 4; any other text gives 0.
int32_t PartKind(const String& par) {
    static const String kTurret(u"Turret"), kCorps(u"Corps"), kTrack(u"Track"), kEngine(u"Engine");
    if (par == kTurret)
        return 1;
    if (par == kCorps)
        return 2;
    if (par == kTrack)
        return 3;
    if (par == kEngine)
        return 4;
    return 0;
}

// ---- AModel --------------------------------------------------------------------------------------

AModel::~AModel() = default;

// The base model has a single level of detail, so the requested level is ignored.
HRESULT AModel::Render(int) { return RenderLod0(); }

// ---- AVehicleModel -------------------------------------------------------------------------------

AVehicleModel::AVehicleModel() = default;

AVehicleModel::~AVehicleModel() = default;

// Turns the travel of each track into a texture shift, left in out[0] and right in out[2]. With
// mTexTrackLength 0.5 and mTrackLength 2, k is 0.5, so a left travel of 3 gives -1.5.
void AVehicleModel::TrackTextureOffset(float out[4]) const {
    // A model without a track length has no scrolling tracks.
    const float k = mTrackLength != 0.0f ? mTexTrackLength / mTrackLength * 2.0f : 0.0f;
    out[0] = -mLeftTrack * k;
    out[1] = 0.0f;
    out[2] = -mRightTrack * k;
    out[3] = 0.0f;
}

// Indexes mMeshLods without a range check, so callers must pass 0 to 3.
HRESULT AVehicleModel::DrawLevel(int level) {
    float offset[4];
    TrackTextureOffset(offset);
    if (CAnimationEffect* fx = GetFX<CAnimationEffect>())
        fx->SetTextureOffset(offset);
    CSkinnedMesh* mesh = mMeshLods[level];
    if (!mesh)
        return S_OK;  // the full-detail mesh failed to load: nothing to draw
    mesh->DrawLOD(0, 0, level);
    return S_OK;
}

// Draws without running ApplyControllers, so the bones keep the pose they already have.
HRESULT AVehicleModel::RenderLod0() { return DrawLevel(0); }

HRESULT AVehicleModel::Render(int level) {
    if (level < 0 || level > 3)
        return E_INVALIDARG;
    ApplyControllers(level);
    return DrawLevel(level);
}

// Must run before DrawLevel for new channel values to show in that frame; the result is always 1.
int AVehicleModel::ApplyControllers(int level) {
    // Each controller asks its bone whether it already holds these values.
    for (CBoneController& c : mControllers)
        c.Apply(level);
    return 1;
}

void AVehicleModel::BindParts() {
    const auto& map = mControllerMap;
    mCorps = Part(map, String(u"corps"));
    mTurret = Part(map, String(u"turret"));
    mCannon = Part(map, String(u"cannon"));
    mBarrel = Part(map, String(u"barrel"));
    mSupportLeft = Part(map, String(u"support_left"));
    mSupportRight = Part(map, String(u"support_right"));
    // Wheel and rudder numbers start at 0 without padding, "wheel_left_0" to "wheel_left_19". A
    // missing number leaves a null in its own slot and does not end the search.
    for (int i = 0; i < 20; ++i) {
        mWheelLeft[i] = Part(map, Numbered(u"wheel_left_%d", i));
        mWheelRight[i] = Part(map, Numbered(u"wheel_right_%d", i));
    }
    for (int i = 0; i < 5; ++i) {
        mRudderLeft[i] = Part(map, Numbered(u"rudder_left_%d", i));
        mRudderRight[i] = Part(map, Numbered(u"rudder_right_%d", i));
    }
}

// Sets the Z rotation of each bound wheel from the travel, through the channel's curve and its min
// and max. A channel without a curve gets 0. Only the channel changes here; the bone follows at
// the next ApplyControllers.
void AVehicleModel::SetTrack(CBoneController* const (&wheels)[20], float travel) {
    for (CBoneController* wheel : wheels) {
        if (!wheel)
            continue;
        BoneChannel& ch = wheel->mChannels[CBoneController::RotateZ];
        ch.value = ch.curve ? ch.curve(ch.min, ch.max, travel) : 0.0f;
    }
}

void AVehicleModel::SetLeftTrack(float travel) {
    // Kept as well as passed to the wheels, because TrackTextureOffset reads it at the next draw.
    mLeftTrack = travel;
    SetTrack(mWheelLeft, travel);
}

void AVehicleModel::SetRightTrack(float travel) {
    mRightTrack = travel;
    SetTrack(mWheelRight, travel);
}

SkinFrame* AVehicleModel::FindFrame(int level, const String& name) const {
    if (level < 0 || level > 3 || !mMeshLods[level])
        return nullptr;
    return mMeshLods[level]->FindFrame(name);
}

// Returns the cached frame list, rebuilding it when the level 3 mesh pointer or the number of
// entries differs from the last build. The lock covers both check and rebuild, so concurrent
// callers cannot build twice. A caller still holding an earlier list keeps it alive through its
// shared pointer.
std::shared_ptr<const AVehicleModel::InstanceFrames> AVehicleModel::GetInstanceFrames() const {
    std::lock_guard<std::mutex> lock(mInstanceFramesLock);
    if (!mInstanceFrames || mInstanceFramesMesh != mMeshLods[3] || mInstanceFramesEntries != mPSEntries.size()) {
        mInstanceFrames = ResolveInstanceFrames();
        mInstanceFramesMesh = mMeshLods[3];
        mInstanceFramesEntries = mPSEntries.size();
    }
    return mInstanceFrames;
}

std::shared_ptr<const AVehicleModel::InstanceFrames> AVehicleModel::ResolveInstanceFrames() const {
    auto frames = std::make_shared<InstanceFrames>();
    // Hands out the address of the frame's combined matrix, not a copy, so readers see later
    // updates but must not outlive the mesh's frames.
    const auto matrix = [this](const String& name) -> const Matrix4* {
        SkinFrame* frame = FindFrame(3, name);
        return frame ? &frame->combined : nullptr;
    };
    for (int n = 1; n <= kMaxRocketPoints; ++n) {
        const Matrix4* point = matrix(String(Format(u"fire_rocket_%d", n)));
        if (!point)
            continue;  // gaps are allowed
        if (const Matrix4* dir = matrix(String(Format(u"fire_rocket_%d_dir", n))))
            frames->rockets.push_back({point, dir});
    }
    static const String kUp(u"$UP");
    frames->entries.reserve(mPSEntries.size());
    for (const PSEntry& entry : mPSEntries) {
        // Added before the lookup, so entries stays index for index with mPSEntries even when the
        // position frame is missing.
        InstanceFrames::Entry& bound = frames->entries.emplace_back();
        bound.pos = matrix(entry.pos);
        if (!bound.pos)
            continue;
        bound.pos1 = matrix(entry.pos1);
        // "$UP" is a marker and not a frame name, so it is not looked up.
        if (entry.aim != kUp)
            bound.aim = matrix(entry.aim);
    }
    return frames;
}

// Refills the four point lists from the level 3 mesh; without that mesh they are left untouched.
int AVehicleModel::CollectCrewPoints() {
    if (!mMeshLods[3])
        return 0;
    const struct {
        const char16_t* format;
        std::vector<Matrix4*>* points;
    } kinds[] = {{u"crew_%02d", &mCrewPoints},
                 {u"passenger_%02d", &mPassengerPoints},
                 {u"load_crew_%02d", &mLoadCrewPoints},
                 {u"load_passenger_%02d", &mLoadPassengerPoints}};
    for (const auto& kind : kinds) {
        kind.points->clear();
        for (int i = 1; i <= 100; ++i) {
            SkinFrame* frame = mMeshLods[3]->FindFrame(Numbered(kind.format, i));
            // Numbering must be unbroken from 01: with crew_01, crew_02 and crew_04 present, only
            // two points are collected.
            if (!frame)
                break;
            kind.points->push_back(&frame->combined);
        }
    }
    return 0;
}

// ---- APlaneModel ---------------------------------------------------------------------------------

APlaneModel::APlaneModel() = default;

APlaneModel::~APlaneModel() = default;

HRESULT APlaneModel::RenderLod0() { return AVehicleModel::RenderLod0(); }

HRESULT APlaneModel::Render(int level) {
    if (level < 0 || level > 3)
        return E_INVALIDARG;
    // The first valid call draws level 0 whatever level was asked for. The range check comes
    // earlier, so a rejected level does not use up the flag.
    if (mFirstRender) {
        mFirstRender = false;
        level = 0;
    }
    const HRESULT hr = AVehicleModel::Render(level);
    CSkinnedMesh* mesh = mMeshLods[level];
    if (!mesh)
        return hr;
    if (!mBlurredPropellers) {
        for (SkinFrame* frame : mPropellerFrames)
            if (frame)
                mesh->DrawFrameSubtree(frame);
        return hr;
    }
    // Blended rotating propellers; the blend states are put back afterwards
    // so nothing drawn later is blended by accident.
    CD3dDevice* device = CD3dDevice::Instance();
    static constexpr uint32_t kStates[3] = {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND};
    static constexpr uint32_t kValues[3] = {1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA};
    // These starting values are what gets restored if GetRenderState writes nothing.
    uint32_t saved[3] = {0, D3DBLEND_ONE, D3DBLEND_ZERO};
    if (device)
        for (int i = 0; i < 3; ++i) {
            device->GetRenderState(kStates[i], &saved[i]);
            device->SetRenderState(kStates[i], kValues[i]);
        }
    // A blurred propeller is drawn only when its plain frame exists too.
    for (int i = 0; i < 6; ++i)
        if (mPropellerFrames[i] && mPropellerRotateFrames[i])
            mesh->DrawFrameSubtree(mPropellerRotateFrames[i]);
    if (device)
        for (int i = 0; i < 3; ++i)
            device->SetRenderState(kStates[i], saved[i]);
    return hr;
}

// The level 0 mesh must be in place before this runs, or every propeller frame is bound as null.
void APlaneModel::BindParts() {
    AVehicleModel::BindParts();
    const auto& map = mControllerMap;
    mUndercarriage = Part(map, String(u"undercarriage"));
    mGearWheelLeft = Part(map, String(u"wheel_left"));
    mGearWheelRight = Part(map, String(u"wheel_right"));
    mGearWheelCenter = Part(map, String(u"wheel_center"));
    mMainBone = Part(map, String(u"main_bone"));
    mAbsorberLeft = Part(map, String(u"absorber_wheel_left"));
    mAbsorberRight = Part(map, String(u"absorber_wheel_right"));
    mAbsorberCenter = Part(map, String(u"absorber_wheel_center"));
    for (int i = 1; i <= 6; ++i) {
        const String name = Numbered(u"propeller_%d", i);
        // Names count from 1 and slots from 0, so "propeller_1" lands in slot 0 of all three
        // arrays.
        mPropellers[i - 1] = Part(map, name);
        mPropellerFrames[i - 1] = FindFrame(0, name);
        mPropellerRotateFrames[i - 1] = FindFrame(0, Numbered(u"propeller_rotate_%d", i));
    }
}
