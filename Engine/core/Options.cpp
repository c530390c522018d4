/*
 * Holds the engine's settings as named items that code reads and the console can change or reset.
 * Building a group builds its items; each files itself with the group, then registers a console
 * variable and a "<name>.reset" command. Both lead to the item's Set, which stores a value and
 * raises the item's signal only when the value differs. A group publishes itself through a static
 * pointer once its items are complete and withdraws it on destruction; CreateOptionGroups and
 * DestroyOptionGroups run that cycle. The console must exist before the groups do, because items
 * register only in their constructors.
 */
#include "Engine/core/Options.h"

namespace {
// Counts from 1, so 0 is not handed out as a serial. The constant initializer makes it ready even
// for a group built during static start-up.
std::atomic<uint64_t> gNextGroupSerial{1};
}  // namespace

// Relaxed order is enough: fetch_add alone gives each group a different serial, and no other data
// is published through the counter.
OptionGroup::OptionGroup() : mSerial(gNextGroupSerial.fetch_add(1, std::memory_order_relaxed)) {}

// Items are members of the derived groups, so they are already destroyed when this runs. Code
// added here must not follow a pointer to an item.
OptionGroup::~OptionGroup() = default;

OptionItem::OptionItem(OptionGroup& group, const char16_t* name, int32_t signal)
    : mName(name), mSignal(signal) {
    // Runs while only the base part of the item exists: the derived value and default are not set
    // yet, so the item can be filed here but not read.
    group.Add(this, mName);
}

// Called by the Set methods after the new value is stored, so a handler that reads the option
// finds that value or a later one.
void OptionItem::Changed() const {
    // 0 means that the option has no signal; a change to it is seen only by code that reads the
    // value again.
    if (mSignal == 0)
        return;
    // Without a signal manager the change is kept but not announced, and nothing here announces it
    // later.
    if (CSignalManager* signals = CSignalManager::Instance())
        signals->Raise(mSignal);
}

// Adds the command that restores the default, for example "option.video.bloom.reset". The owner
// comes from the derived item, so that the command is registered under the same address as the
// item's variable and the destructor's RemoveOwner call.
void OptionItem::RegisterReset(const void* owner, CCmdManager::TextHandler handler) const {
    if (CCmdManager* console = CCmdManager::Instance())
        console->AddCommand(String(mName + u".reset"), owner, std::move(handler),
                            mName + u" -- reset to default value", 1, 0);
}

// The value given here is both the first value and the one a reset returns to. It is stored
// directly, not through Set, so building an option raises no signal.
FloatOptionItem::FloatOptionItem(OptionGroup& group, const char16_t* name, const char16_t* help,
                                 float value, int32_t signal)
    : OptionItem(group, name, signal), mValue(value), mDefault(value) {
    // The console gets the item's own Get and Set, so a value typed there takes the same path,
    // signal included, as one set by code. The item is registered by address and must stay where
    // it is until its destructor runs.
    if (CCmdManager* console = CCmdManager::Instance())
        console->AddVariableFloat(String(mName), this, &FloatOptionItem::Get, &FloatOptionItem::Set,
                                  WString(help), 1, 0);
    RegisterReset(this, [this](const WString& text) { Reset(text); });
}

FloatOptionItem::~FloatOptionItem() {
    // Done in the derived destructor, while the value is still alive: the console holds this
    // address for the variable and in the reset handler, and neither may outlive the item. If the
    // console is already gone, there is nothing to withdraw from.
    if (CCmdManager* console = CCmdManager::Instance())
        console->RemoveOwner(this);
}

// Stores the value unless it equals the current one. When another thread gets in between, the
// failed exchange loads that thread's value into old and the test runs again, so the decision is
// made against the value really replaced. With 1.0 stored, Set(1.0) returns silently, while
// Set(0.5) stores and signals once. A NaN equals nothing, so setting one counts as a change each
// time.
void FloatOptionItem::Set(float value) {
    float old = mValue.load();
    do {
        if (old == value)
            return;
    } while (!mValue.compare_exchange_weak(old, value));
    Changed();
}

// A reset is a change like any other: subscribers that follow the option
// must hear about it, or they keep acting on the old value.
void FloatOptionItem::Reset(const WString&) { Set(mDefault); }

IntOptionItem::IntOptionItem(OptionGroup& group, const char16_t* name, const char16_t* help,
                             int32_t value, int32_t signal)
    : OptionItem(group, name, signal), mValue(value), mDefault(value) {
    if (CCmdManager* console = CCmdManager::Instance())
        console->AddVariableInt(String(mName), this, &IntOptionItem::Get, &IntOptionItem::Set,
                                WString(help), 1, 0);
    // The handler passes on the command's text, but Reset ignores it and sets the default.
    RegisterReset(this, [this](const WString& text) { Reset(text); });
}

IntOptionItem::~IntOptionItem() {
    if (CCmdManager* console = CCmdManager::Instance())
        console->RemoveOwner(this);
}

// The exchange stores and returns the old value in one step, so of two threads that set 7 over 5,
// one gets 5 back and signals, the other gets 7 and stays silent.
void IntOptionItem::Set(int32_t value) {
    if (mValue.exchange(value) != value)
        Changed();
}

// Through Set, so resetting an option that already has its default raises no signal.
void IntOptionItem::Reset(const WString&) { Set(mDefault); }

// Works like the number items, but a string cannot be swapped atomically, so Value and Set guard
// it with mLock. The default is not written after construction in the code here, so Reset reads it
// without the lock.
StringOptionItem::StringOptionItem(OptionGroup& group, const char16_t* name, const char16_t* help,
                                   const char16_t* value, int32_t signal)
    : OptionItem(group, name, signal), mValue(value), mDefault(value) {
    if (CCmdManager* console = CCmdManager::Instance())
        console->AddVariableString(String(mName), this, &StringOptionItem::Get, &StringOptionItem::Set,
                                   WString(help), 1, 0);
    RegisterReset(this, [this](const WString& text) { Reset(text); });
}

StringOptionItem::~StringOptionItem() {
    if (CCmdManager* console = CCmdManager::Instance())
        console->RemoveOwner(this);
}

// Returns a copy made under the lock; a reference would let the caller read the string while
// another thread's Set rewrites it.
WString StringOptionItem::Value() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mValue;
}

void StringOptionItem::Set(const WString& value) {
    {
        // Comparison and assignment share one lock, so no other Set can slip in between and make
        // the test stale.
        std::lock_guard<std::mutex> lock(mLock);
        if (mValue == value)
            return;
        mValue = value;
    }
    // Outside the lock on purpose: a handler run from within Raise that calls Value() would
    // otherwise lock the same mutex twice on one thread and hang.
    Changed();
}

void StringOptionItem::Reset(const WString&) { Set(mDefault); }

// Null until a group is complete and again after it is destroyed, so callers of Instance() must be
// ready for null. The pointer itself does not own the group.
std::atomic<VideoOptions*> VideoOptions::sInstance{nullptr};

// Each line gives an item's console name, help text, default and signal. The OptionGroup base is
// built first, so the items can file themselves with *this. They are built in the order in which
// the class declares them, whatever the order of this list. Shadows and DynLights share one
// signal, so its handler has to read both. Items with signal 0, such as the resolution, announce
// nothing: a new value acts only when some code next reads it.
VideoOptions::VideoOptions()
    : OptionGroup(),
      MaxDrawDist(*this, u"option.video.MaxDrawDist", u"Maximal draw distance for static objects, decals and trees", 1000.0f, 0),
      DrawSilhouette(*this, u"option.video.DrawSilhouette", u"Draw coloured silhouette of obscured units", 1, 0),
      Shadow2d(*this, u"option.video.Shadow2d", u"Draw shadow in 2d text", 0, 0),
      Opacity2d(*this, u"option.video.Opacity2d", u"Opacity of 2d subsystem [0..1]", 1.0f, 0),
      GrassDensity(*this, u"option.video.GrassDensity", u"Density of grass", 1.0f, 0),
      GrassRenderDistance(*this, u"option.video.GrassRenderDistance", u"Max render distance for grass", 64.0f, 0),
      HideTop(*this, u"option.video.hidetop", u"Hide top of window", 1, 0),
      UnitRadar(*this, u"option.video.unitradar", u"Draw unit's radar", 1, 0),
      PsQuality(*this, u"option.video.psquality", u"PS quality (number of particles)", 1.0f, sigPsQuality),
      PsDepthExplosion(*this, u"option.video.psdepthexplosion", u"PS quality (\"depth explosion\")", 1, sigPsDepthExplosion),
      Bloom(*this, u"option.video.bloom", u"Bloom enable/disable", 1, 0),
      RenderGrass(*this, u"option.video.renderGrass", u"Grass render enable/disable", 0, 0),
      Shadows(*this, u"option.video.Shadows", u"Shadows enable/disable", 1, sigShadowsLights),
      DynLights(*this, u"option.video.DynLights", u"Dynamic lighting enable/disable", 1, sigShadowsLights),
      TexQuality(*this, u"option.video.TexQuality", u"Textures quality (0-best,1-half,2-quarter), after game restart", 0, 0),
      TempDecals(*this, u"option.video.TempDecals", u"Number of temporary decals, after game restart", 256, 0),
      ShadowMapSize(*this, u"option.video.ShadowMapSize", u"Size of the shadow map (0->1024, 1->512, 2->256)", 0, sigShadowMapSize),
      Specular(*this, u"option.video.Specular", u"Specular", 1, sigSpecular),
      CoolWater(*this, u"option.video.CoolWater", u"Cool looking water with surf waves", 1, sigCoolWater),
      UseProxy(*this, u"option.video.UseProxy", u"UseProxy", 0, 0),
      PureDevice(*this, u"option.video.PureDevice", u"Create Pure Device", 0, 0),
      Shaders20(*this, u"option.video.Shaders20", u"Use shaders of shader model 2.0", 1, 0),
      SortMaterialVB(*this, u"option.video.SortMaterialVB", u"Sort VBs", 1, 0),
      XRes(*this, u"option.video.XRes", u"Horizontal resolution", 1024, 0),
      YRes(*this, u"option.video.YRes", u"Vertical resolution", 768, 0),
      HZ(*this, u"option.video.HZ", u"Screen refresh rate in HZ", 60, 0),
      FS(*this, u"option.video.FS", u"Full Screen", 1, 0) {
    // Last step of the constructor, so that other threads never find a group whose items are still
    // being built. The exchange succeeds only from null: a second group built while one is
    // published works on its own but does not replace the first.
    VideoOptions* none = nullptr;
    sInstance.compare_exchange_strong(none, this);
}

VideoOptions::~VideoOptions() {
    // Clears the pointer only if it names this group, so destroying an unpublished second group
    // leaves the published one in place. The body runs before the items are destroyed, so later
    // Instance() calls no longer find them.
    VideoOptions* self = this;
    sInstance.compare_exchange_strong(self, nullptr);
}

// Acquire pairs with the exchange in the constructor: whoever sees the pointer also sees the
// finished items.
VideoOptions* VideoOptions::Instance() { return sInstance.load(std::memory_order_acquire); }

std::atomic<AIOptions*> AIOptions::sInstance{nullptr};

// None of these items has a signal, so AI code that copies a value keeps the old one after a
// console change until it reads the option again. The units and ranges in the help texts are words
// for the user; Set does not check them.
AIOptions::AIOptions()
    : OptionGroup(),
      CollisionVelFactor(*this, u"option.ai.collision.velfactor", u"Collision velosity factor", 5.0f, 0),
      ArmamentShellSpeed(*this, u"option.ai.armament.shellspeed", u"Shell speed", 400.0f, 0),
      ArmamentRocketSpeed(*this, u"option.ai.armament.rocketspeed", u"Rocket speed", 150.0f, 0),
      MinefieldDensity(*this, u"option.ai.minefield.density", u"Minefield density", 7.0f, 0),
      MinefieldHits(*this, u"option.ai.minefield.hits", u"Minefield mine hitpoints", 70, 0),
      MinefieldDetonateD(*this, u"option.ai.minefield.detonateD", u"Minefield detonate dispersion", 7.0f, 0),
      MinefieldDetonateMinR(*this, u"option.ai.minefield.detonateMinR", u"Minefield detonate minimum shell radius", 7.0f, 0),
      VehicleDykeLimits(*this, u"option.ai.vehicle.dykelimits", u"Dyked vehicle rotate limit", 0.3925f, 0),
      VehicleAttackPen(*this, u"option.ai.vehicle.attackpen", u"Vehicle attack speed penalty", 5.0f, 0),
      VehicleHurtPen(*this, u"option.ai.vehicle.hurtpen", u"Vehicle hurt speed penalty", 5.0f, 0),
      HumanRotateVel(*this, u"option.ai.human.rotatevel", u"Human rotate velosity", 9.0f, 0),
      HumanLandingVel(*this, u"option.ai.human.landingvel", u"Human landing velosity", 2.5f, 0),
      IllumFactorHuman(*this, u"option.ai.illumfactor.human", u"Human illumination factor", 0.5f, 0),
      IllumFactorVehicle(*this, u"option.ai.illumfactor.vehicle", u"Vehicle illumination factor", 0.5f, 0),
      DiscFactorHuman(*this, u"option.ai.discfactor.human", u"Human discover factor", 100, 0),
      DiscFactorVehicle(*this, u"option.ai.discfactor.vehicle", u"Vehicle discover factor", 100, 0),
      RpgFactorShot(*this, u"option.ai.rpg.factor.shot", u"RPG skill shot factor", 1.0f, 0),
      RpgFactorDrive(*this, u"option.ai.rpg.factor.drive", u"RPG skill drive factor", 1.0f, 0),
      RpgFactorVigilance(*this, u"option.ai.rpg.factor.vigilance", u"RPG skill vigilance factor", 0.1f, 0),
      RpgFactorHide(*this, u"option.ai.rpg.factor.hide", u"RPG skill hide factor", 1.0f, 0),
      RpgFactorRepair(*this, u"option.ai.rpg.factor.repair", u"RPG skill repair factor", 1.0f, 0),
      RpgFactorCure(*this, u"option.ai.rpg.factor.cure", u"RPG skill cure factor", 1.0f, 0),
      RpgProfShot(*this, u"option.ai.rpg.prof.shot", u"RPG profesion shot level", 4, 0),
      RpgProfDrive(*this, u"option.ai.rpg.prof.drive", u"RPG profesion drive level", 7, 0),
      RpgProfVigilance(*this, u"option.ai.rpg.prof.vigilance", u"RPG profesion vigilance level", 9, 0),
      RpgProfHide(*this, u"option.ai.rpg.prof.hide", u"RPG profesion hide level", 10, 0),
      RpgProfRepair(*this, u"option.ai.rpg.prof.repair", u"RPG profesion repair level", 9, 0),
      RpgProfCure(*this, u"option.ai.rpg.prof.cure", u"RPG profesion cure level", 9, 0),
      RpgLevelShotMin(*this, u"option.ai.rpg.level.shot.min", u"RPG user shot level", 20.0f, 0),
      RpgLevelShotMax(*this, u"option.ai.rpg.level.shot.max", u"RPG user shot level", 80.0f, 0),
      RpgLevelDriveMin(*this, u"option.ai.rpg.level.drive.min", u"RPG user drive level", 2.0f, 0),
      RpgLevelDriveMax(*this, u"option.ai.rpg.level.drive.max", u"RPG user drive level", 37.0f, 0),
      RpgLevelVigilanceMin(*this, u"option.ai.rpg.level.vigilance.min", u"RPG user vigilance level", 50.0f, 0),
      RpgLevelVigilanceMax(*this, u"option.ai.rpg.level.vigilance.max", u"RPG user vigilance level", 250.0f, 0),
      RpgLevelHideMin(*this, u"option.ai.rpg.level.hide.min", u"RPG user hide level", 0.0f, 0),
      RpgLevelHideMax(*this, u"option.ai.rpg.level.hide.max", u"RPG user hide level", 3000.0f, 0),
      RpgLevelRepairMin(*this, u"option.ai.rpg.level.repair.min", u"RPG user repair level", 0.2f, 0),
      RpgLevelRepairMax(*this, u"option.ai.rpg.level.repair.max", u"RPG user repair level", 10.0f, 0),
      RpgLevelCureMin(*this, u"option.ai.rpg.level.cure.min", u"RPG user cure level", 0.2f, 0),
      RpgLevelCureMax(*this, u"option.ai.rpg.level.cure.max", u"RPG user cure level", 10.0f, 0),
      InfantBehQuantTime(*this, u"option.ai.infant.behquanttime", u"Infantry behaviour quantization step time", 2.0f, 0),
      InfantDanQuantTime(*this, u"option.ai.infant.danquanttime", u"Infantry danger quantization step time", 2.0f, 0),
      InfantAttackQuantTime(*this, u"option.ai.infant.attackquanttime", u"Infantry attack quantization step time", 5.0f, 0),
      InfantCoverFindRad(*this, u"option.ai.infant.coverfindrad", u"Infantry find cover radius", 20.0f, 0),
      InfantBuildBonus(*this, u"option.ai.infant.buildbonus", u"Infantry in building cover bonus", 2.0f, 0),
      InfantVehBonus(*this, u"option.ai.infant.vehbonus", u"Infantry in vehicle cover bonus", 2.0f, 0),
      MaxQuant(*this, u"option.ai.maxquant", u"Maximum unit count for quant update", 30, 0),
      PathSimplify(*this, u"option.ai.pathsimplify", u"Simplify path", 1, 0),
      MinePrice(*this, u"option.ai.mineprice", u"Ammo price for one mine", 10.0f, 0),
      HowitzerKoeff(*this, u"option.ai.howitzerKoeff", u"Pi//2 - k//(x-100)", 100.0f, 0),
      ScriptMemory(*this, u"option.ai.script.memory", u"Memory limit of the mission script, MB (1..4096)", 64, 0) {
    // Published and withdrawn by the same rule as VideoOptions: the first complete group wins.
    AIOptions* none = nullptr;
    sInstance.compare_exchange_strong(none, this);
}

AIOptions::~AIOptions() {
    AIOptions* self = this;
    sInstance.compare_exchange_strong(self, nullptr);
}

AIOptions* AIOptions::Instance() { return sInstance.load(std::memory_order_acquire); }

std::atomic<SoundOptions*> SoundOptions::sInstance{nullptr};

// Volume, VoiceVolume and MasterVolume raise the same signal, which does not tell which of them
// moved, so a handler has to read all three. Music volume has a signal of its own.
SoundOptions::SoundOptions()
    : OptionGroup(),
      NoSound(*this, u"option.sound.nosound", u"No Sound (acts at game startup)", 0, 0),
      MusicEnabled(*this, u"option.sound.music.enabled", u"Background music (0/1)", 1, sigMusicCamera),
      MusicVolume(*this, u"option.sound.music.volume", u"Background music volume (0..100)", 20, sigMusicVolume),
      Volume(*this, u"option.sound.volume", u"Sound volume (0..100)", 50, sigSoundVolume),
      VoiceVolume(*this, u"option.sound.voice.volume", u"Voice volume (0..100)", 70, sigSoundVolume),
      MasterVolume(*this, u"option.sound.master.volume", u"Master Sound volume (0..100)", 50, sigSoundVolume),
      MixerChannels(*this, u"option.sound.mixerchannels", u"Mixer channels (8..128)", 32, 0),
      EquipmentVisibleOnly(*this, u"option.sound.equipment.visibleonly", u"Only visible equipment can be heard (0/1)", 0, 0) {
    SoundOptions* none = nullptr;
    sInstance.compare_exchange_strong(none, this);
}

SoundOptions::~SoundOptions() {
    SoundOptions* self = this;
    sInstance.compare_exchange_strong(self, nullptr);
}

SoundOptions* SoundOptions::Instance() { return sInstance.load(std::memory_order_acquire); }

std::atomic<CameraOptions*> CameraOptions::sInstance{nullptr};

// Both speeds raise sigMusicCamera, the signal that SoundOptions gives to MusicEnabled. A handler
// for it therefore also runs when only the other group's option changed, and must cope with
// finding its own values as they were.
CameraOptions::CameraOptions()
    : OptionGroup(),
      MoveSpeed(*this, u"option.camera.movespeed", u"Move camera speed", 100.0f, sigMusicCamera),
      RotateSpeed(*this, u"option.camera.rotatespeed", u"Rotate camera speed", 0.25f, sigMusicCamera),
      MouseSens(*this, u"option.mouse.sens", u"Mouse sensetivity on screen", 1.0f, 0) {
    CameraOptions* none = nullptr;
    sInstance.compare_exchange_strong(none, this);
}

CameraOptions::~CameraOptions() {
    CameraOptions* self = this;
    sInstance.compare_exchange_strong(self, nullptr);
}

CameraOptions* CameraOptions::Instance() { return sInstance.load(std::memory_order_acquire); }

std::atomic<DevOptions*> DevOptions::sInstance{nullptr};

// No item here has a signal; the flags take effect where code reads them. StartLevel is the one
// string item among the groups in this file, so reading it takes a lock and a copy rather than an
// atomic load.
DevOptions::DevOptions()
    : OptionGroup(),
      SkipClips(*this, u"option.dev.skipclips", u"Skip start clips", 0, 0),
      SkipSomePanics(*this, u"option.dev.skipsomepanics", u"Skip panic in level def., main menu, ...", 0, 0),
      StartLevel(*this, u"option.dev.startlevel", u" Load level bypassing the main menu (works only at the start of the game, doesn't react to changes thru console)", u"", 0),
      WindowRectRender(*this, u"option.dev.window_rect_render", u"Rendered rectangles of GUI windows", 0, 0),
      ControlsRectRender(*this, u"option.dev.controls_rect_render", u"Rendered rectangles of GUI controls", 0, 0),
      AutoGSServer(*this, u"option.dev.auto_gs_server", u"Automaticaly create GameSpy server", 0, 0),
      AutoGSClient(*this, u"option.dev.auto_gs_client", u"Automaticaly connect to GameSpy server", 0, 0) {
    DevOptions* none = nullptr;
    sInstance.compare_exchange_strong(none, this);
}

DevOptions::~DevOptions() {
    DevOptions* self = this;
    sInstance.compare_exchange_strong(self, nullptr);
}

DevOptions* DevOptions::Instance() { return sInstance.load(std::memory_order_acquire); }

// Builds whichever groups are not published yet, so a second call adds nothing. The results of new
// are not kept, because each constructor publishes its own object. Call it from one thread, after
// the console exists: the test and the creation are separate steps, and two callers could both
// find null.
void CreateOptionGroups() {
    if (!VideoOptions::Instance())
        new VideoOptions();
    if (!SoundOptions::Instance())
        new SoundOptions();
    if (!CameraOptions::Instance())
        new CameraOptions();
    if (!AIOptions::Instance())
        new AIOptions();
    if (!DevOptions::Instance())
        new DevOptions();
}

// Destroys the groups in the reverse order of their creation. Each destructor resets its pointer
// and deleting null does nothing, so a repeated call is harmless and CreateOptionGroups can build
// new groups afterwards. Published groups must come from new, and no thread may still use a
// pointer it got from Instance(), since nothing counts its users.
void DestroyOptionGroups() {
    delete DevOptions::Instance();
    delete AIOptions::Instance();
    delete CameraOptions::Instance();
    delete SoundOptions::Instance();
    delete VideoOptions::Instance();
}
