#pragma once
// Threads: option values may be read from any thread at any time (numbers
// are atomics, texts are guarded). Changes come through the console setter
// or the ".reset" command, on whatever thread runs the console; the change's
// signal is raised on that thread after the value is stored, with no lock
// held. Groups are built at start-up and destroyed by the release.

// The engine's settings: options in five groups. Each option is a console
// variable named "option." + group + name, with a default, a help text, an
// optional change signal and a "<name>.reset" command. Readers take the
// current value from the group, e.g. VideoOptions::Instance()->XRes.Value().

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Signals.h"
#include "Engine/core/String.h"

class OptionItem;

// The base of the five groups: its options and their names, in declaration order.
class OptionGroup {
public:
    OptionGroup();
    virtual ~OptionGroup();
    OptionGroup(const OptionGroup&) = delete;
    OptionGroup& operator=(const OptionGroup&) = delete;

    // Which group this is: no two groups of the process share a number,
    // even when one is made where another was freed.
    uint64_t Serial() const { return mSerial; }
    const std::vector<WString>& Names() const { return mNames; }
    const std::vector<OptionItem*>& Items() const { return mItems; }
    // Called by each option as it is constructed.
    void Add(OptionItem* item, const WString& name) {
        mItems.push_back(item);
        mNames.push_back(name);
    }

private:
    uint64_t mSerial;
    std::vector<WString> mNames;
    std::vector<OptionItem*> mItems;
};

// Common part of the three option kinds. Construction registers the console
// variable and the ".reset" command with the current console (if any);
// destruction removes both.
class OptionItem : public CSignalReceiver {
public:
    const WString& GetName() const { return mName; }
    int32_t GetSignal() const { return mSignal; }

protected:
    OptionItem(OptionGroup& group, const char16_t* name, int32_t signal);
    // Raises the change signal, if the option has one.
    void Changed() const;
    void RegisterReset(const void* owner, CCmdManager::TextHandler handler) const;

    WString mName;
    int32_t mSignal;
};

class FloatOptionItem : public OptionItem {
public:
    FloatOptionItem(OptionGroup& group, const char16_t* name, const char16_t* help, float value, int32_t signal);
    ~FloatOptionItem() override;

    float Value() const { return mValue.load(std::memory_order_relaxed); }
    float Default() const { return mDefault; }
    // Console getter and setter. Set stores and signals only a different value
    // (NaN always differs; -0 equals 0).
    void Get(float* out) const { *out = Value(); }
    void Set(float value);
    // Handler of "<name>.reset": back to the default; the argument is ignored.
    void Reset(const WString& ignored);

private:
    std::atomic<float> mValue;
    float mDefault;
};

class IntOptionItem : public OptionItem {
public:
    IntOptionItem(OptionGroup& group, const char16_t* name, const char16_t* help, int32_t value, int32_t signal);
    ~IntOptionItem() override;

    int32_t Value() const { return mValue.load(std::memory_order_relaxed); }
    int32_t Default() const { return mDefault; }
    void Get(int32_t* out) const { *out = Value(); }
    void Set(int32_t value);
    void Reset(const WString& ignored);

private:
    std::atomic<int32_t> mValue;
    int32_t mDefault;
};

class StringOptionItem : public OptionItem {
public:
    StringOptionItem(OptionGroup& group, const char16_t* name, const char16_t* help, const char16_t* value, int32_t signal);
    ~StringOptionItem() override;

    WString Value() const;
    const WString& Default() const { return mDefault; }
    void Get(WString* out) const { *out = Value(); }
    // Texts compare character by character, case-sensitively.
    void Set(const WString& value);
    void Reset(const WString& ignored);

private:
    mutable std::mutex mLock;
    WString mValue;
    WString mDefault;
};

// Display, rendering and quality settings.
class VideoOptions : public OptionGroup {
public:
    // The first group constructed becomes the one Instance() answers.
    VideoOptions();
    ~VideoOptions() override;
    static VideoOptions* Instance();

    FloatOptionItem MaxDrawDist;  // option.video.MaxDrawDist
    IntOptionItem DrawSilhouette;  // option.video.DrawSilhouette
    IntOptionItem Shadow2d;  // option.video.Shadow2d
    FloatOptionItem Opacity2d;  // option.video.Opacity2d
    FloatOptionItem GrassDensity;  // option.video.GrassDensity
    FloatOptionItem GrassRenderDistance;  // option.video.GrassRenderDistance
    IntOptionItem HideTop;  // option.video.hidetop
    IntOptionItem UnitRadar;  // option.video.unitradar
    FloatOptionItem PsQuality;  // option.video.psquality
    IntOptionItem PsDepthExplosion;  // option.video.psdepthexplosion
    IntOptionItem Bloom;  // option.video.bloom
    IntOptionItem RenderGrass;  // option.video.renderGrass
    IntOptionItem Shadows;  // option.video.Shadows
    IntOptionItem DynLights;  // option.video.DynLights
    IntOptionItem TexQuality;  // option.video.TexQuality
    IntOptionItem TempDecals;  // option.video.TempDecals
    IntOptionItem ShadowMapSize;  // option.video.ShadowMapSize
    IntOptionItem Specular;  // option.video.Specular
    IntOptionItem CoolWater;  // option.video.CoolWater
    IntOptionItem UseProxy;  // option.video.UseProxy
    IntOptionItem PureDevice;  // option.video.PureDevice
    IntOptionItem Shaders20;  // option.video.Shaders20
    IntOptionItem SortMaterialVB;  // option.video.SortMaterialVB
    IntOptionItem XRes;  // option.video.XRes
    IntOptionItem YRes;  // option.video.YRes
    IntOptionItem HZ;  // option.video.HZ
    IntOptionItem FS;  // option.video.FS

private:
    static std::atomic<VideoOptions*> sInstance;
};

// Unit simulation and AI tuning.
class AIOptions : public OptionGroup {
public:
    // The first group constructed becomes the one Instance() answers.
    AIOptions();
    ~AIOptions() override;
    static AIOptions* Instance();

    FloatOptionItem CollisionVelFactor;  // option.ai.collision.velfactor
    FloatOptionItem ArmamentShellSpeed;  // option.ai.armament.shellspeed
    FloatOptionItem ArmamentRocketSpeed;  // option.ai.armament.rocketspeed
    FloatOptionItem MinefieldDensity;  // option.ai.minefield.density
    IntOptionItem MinefieldHits;  // option.ai.minefield.hits
    FloatOptionItem MinefieldDetonateD;  // option.ai.minefield.detonateD
    FloatOptionItem MinefieldDetonateMinR;  // option.ai.minefield.detonateMinR
    FloatOptionItem VehicleDykeLimits;  // option.ai.vehicle.dykelimits
    FloatOptionItem VehicleAttackPen;  // option.ai.vehicle.attackpen
    FloatOptionItem VehicleHurtPen;  // option.ai.vehicle.hurtpen
    FloatOptionItem HumanRotateVel;  // option.ai.human.rotatevel
    FloatOptionItem HumanLandingVel;  // option.ai.human.landingvel
    FloatOptionItem IllumFactorHuman;  // option.ai.illumfactor.human
    FloatOptionItem IllumFactorVehicle;  // option.ai.illumfactor.vehicle
    IntOptionItem DiscFactorHuman;  // option.ai.discfactor.human
    IntOptionItem DiscFactorVehicle;  // option.ai.discfactor.vehicle
    FloatOptionItem RpgFactorShot;  // option.ai.rpg.factor.shot
    FloatOptionItem RpgFactorDrive;  // option.ai.rpg.factor.drive
    FloatOptionItem RpgFactorVigilance;  // option.ai.rpg.factor.vigilance
    FloatOptionItem RpgFactorHide;  // option.ai.rpg.factor.hide
    FloatOptionItem RpgFactorRepair;  // option.ai.rpg.factor.repair
    FloatOptionItem RpgFactorCure;  // option.ai.rpg.factor.cure
    IntOptionItem RpgProfShot;  // option.ai.rpg.prof.shot
    IntOptionItem RpgProfDrive;  // option.ai.rpg.prof.drive
    IntOptionItem RpgProfVigilance;  // option.ai.rpg.prof.vigilance
    IntOptionItem RpgProfHide;  // option.ai.rpg.prof.hide
    IntOptionItem RpgProfRepair;  // option.ai.rpg.prof.repair
    IntOptionItem RpgProfCure;  // option.ai.rpg.prof.cure
    FloatOptionItem RpgLevelShotMin;  // option.ai.rpg.level.shot.min
    FloatOptionItem RpgLevelShotMax;  // option.ai.rpg.level.shot.max
    FloatOptionItem RpgLevelDriveMin;  // option.ai.rpg.level.drive.min
    FloatOptionItem RpgLevelDriveMax;  // option.ai.rpg.level.drive.max
    FloatOptionItem RpgLevelVigilanceMin;  // option.ai.rpg.level.vigilance.min
    FloatOptionItem RpgLevelVigilanceMax;  // option.ai.rpg.level.vigilance.max
    FloatOptionItem RpgLevelHideMin;  // option.ai.rpg.level.hide.min
    FloatOptionItem RpgLevelHideMax;  // option.ai.rpg.level.hide.max
    FloatOptionItem RpgLevelRepairMin;  // option.ai.rpg.level.repair.min
    FloatOptionItem RpgLevelRepairMax;  // option.ai.rpg.level.repair.max
    FloatOptionItem RpgLevelCureMin;  // option.ai.rpg.level.cure.min
    FloatOptionItem RpgLevelCureMax;  // option.ai.rpg.level.cure.max
    FloatOptionItem InfantBehQuantTime;  // option.ai.infant.behquanttime
    FloatOptionItem InfantDanQuantTime;  // option.ai.infant.danquanttime
    FloatOptionItem InfantAttackQuantTime;  // option.ai.infant.attackquanttime
    FloatOptionItem InfantCoverFindRad;  // option.ai.infant.coverfindrad
    FloatOptionItem InfantBuildBonus;  // option.ai.infant.buildbonus
    FloatOptionItem InfantVehBonus;  // option.ai.infant.vehbonus
    IntOptionItem MaxQuant;  // option.ai.maxquant
    IntOptionItem PathSimplify;  // option.ai.pathsimplify
    FloatOptionItem MinePrice;  // option.ai.mineprice
    FloatOptionItem HowitzerKoeff;  // option.ai.howitzerKoeff
    IntOptionItem ScriptMemory;  // option.ai.script.memory (MB, read when a script state opens)

private:
    static std::atomic<AIOptions*> sInstance;
};

// Sound and music settings.
class SoundOptions : public OptionGroup {
public:
    // The first group constructed becomes the one Instance() answers.
    SoundOptions();
    ~SoundOptions() override;
    static SoundOptions* Instance();

    IntOptionItem NoSound;  // option.sound.nosound
    IntOptionItem MusicEnabled;  // option.sound.music.enabled
    IntOptionItem MusicVolume;  // option.sound.music.volume
    IntOptionItem Volume;  // option.sound.volume
    IntOptionItem VoiceVolume;  // option.sound.voice.volume
    IntOptionItem MasterVolume;  // option.sound.master.volume
    IntOptionItem MixerChannels;  // option.sound.mixerchannels
    IntOptionItem EquipmentVisibleOnly;  // option.sound.equipment.visibleonly

private:
    static std::atomic<SoundOptions*> sInstance;
};

// Camera and mouse settings.
class CameraOptions : public OptionGroup {
public:
    // The first group constructed becomes the one Instance() answers.
    CameraOptions();
    ~CameraOptions() override;
    static CameraOptions* Instance();

    FloatOptionItem MoveSpeed;  // option.camera.movespeed
    FloatOptionItem RotateSpeed;  // option.camera.rotatespeed
    FloatOptionItem MouseSens;  // option.mouse.sens

private:
    static std::atomic<CameraOptions*> sInstance;
};

// Developer switches.
class DevOptions : public OptionGroup {
public:
    // The first group constructed becomes the one Instance() answers.
    DevOptions();
    ~DevOptions() override;
    static DevOptions* Instance();

    IntOptionItem SkipClips;  // option.dev.skipclips
    IntOptionItem SkipSomePanics;  // option.dev.skipsomepanics
    StringOptionItem StartLevel;  // option.dev.startlevel
    IntOptionItem WindowRectRender;  // option.dev.window_rect_render
    IntOptionItem ControlsRectRender;  // option.dev.controls_rect_render
    IntOptionItem AutoGSServer;  // option.dev.auto_gs_server
    IntOptionItem AutoGSClient;  // option.dev.auto_gs_client

private:
    static std::atomic<DevOptions*> sInstance;
};

// Builds the groups that do not exist yet, in start-up order (video, sound,
// camera, AI, developer), registering them with the current console. They
// live until DestroyOptionGroups.
void CreateOptionGroups();
// Deletes the groups in reverse order (the engine's release), so a later
// CreateOptionGroups registers them with the console of that time.
void DestroyOptionGroups();
