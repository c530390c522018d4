/*
 * Chooses which sound index answers a unit event or a command. An event has to pass its set's
 * chance and then a cooldown shared by all sets, while a command takes a random entry from the
 * list of the local player's nation. Those lists are resolved to indices when they are loaded, so
 * the sound manager has to exist by then.
 */
#include "Engine/sound/SoundSet.h"

#include "Engine/core/Config.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/sound/SndMan.h"
#include "platform/os/CrtRand.h"

CSoundSetRegistry* gSoundSetRegistry = nullptr;

double* CSoundSet::CooldownTable() {
    static double table[kEvents] = {1.0};
    return table;
}

int32_t CSoundSet::Pick(int32_t event, bool force) {
    if (event < 0 || event >= kEvents) return -1;
    // Drawn before the empty-slot test, so an event without sounds still moves the random sequence
    // on.
    const int r = CrtRand();
    const float roll = float(double(r % 100000) / 100000.0);
    const Slot& slot = mSlots[event];
    if (slot.indices.empty()) return -1;
    if (roll > slot.probability && !force) return -1;
    const double now = GetSoundTime();
    double* cooldowns = CooldownTable();
    // force does not lift the cooldown, and a refused pick leaves the stored time as it is.
    if (cooldowns[event] > now) return -1;
    cooldowns[event] = now + slot.cooldown;
    return slot.indices[size_t(r) % slot.indices.size()];
}

int32_t CSoundSet::IsPositioned(int32_t event) const {
    return event >= 0 && event < kEvents ? mSlots[event].positioned : 0;
}

int32_t CSoundSet::GetPriority(int32_t event) const {
    return event >= 0 && event < kEvents ? mSlots[event].priority : 0;
}

CSoundSet* CSoundSetRegistry::Find(const String& name) {
    if (name.IsEmpty() || !gSoundSetRegistry) return nullptr;
    const auto found = gSoundSetRegistry->mSets.find(name);
    return found != gSoundSetRegistry->mSets.end() ? found->second : nullptr;
}

void CSoundSetRegistry::Add(CSoundSet* set) {
    if (!set) return;
    // A new name starts as a null entry, on which delete does nothing.
    CSoundSet*& slot = mSets[set->GetName()];
    delete slot;
    slot = set;
}

void CSoundSetRegistry::Clear() {
    for (auto& entry : mSets) delete entry.second;
    mSets.clear();
}

int32_t NationOfSide(int32_t side, bool sideZeroIsUssr) {
    if (side == 1) return kNationGer;
    if (side == 0) return sideZeroIsUssr ? kNationUssr : kNationUsa;
    return kNationNone;
}

void CNationVoices::ParseList(const char16_t* text, std::vector<int32_t>* list) {
    if (!list) return;
    list->clear();
    if (!text) return;
    const std::u16string_view all(text);
    size_t start = 0;
    // For "a;;b" the pieces are 0 to 1, an empty one at 2, and 3 to 4; start then becomes 5, past
    // the size 4, and the loop ends.
    while (start <= all.size()) {
        size_t end = all.find(u';', start);
        if (end == std::u16string_view::npos) end = all.size();
        if (end > start) {
            const int32_t index = gSndMan ? gSndMan->GetSoundIndex(String(all.substr(start, end - start))) : -1;
            if (index != -1) list->push_back(index);
        }
        start = end + 1;
    }
}

void CNationVoices::Load(const ConfigNode& element) {
    static const char16_t* const kAttributes[3] = {u"USA_sound", u"GER_sound", u"USSR_sound"};
    for (int32_t nation = 0; nation < 3; ++nation) {
        const String text = element.getAttributeOr(String(kAttributes[nation]), String());
        ParseList(text.c_str(), &mLists[nation]);
    }
}

int32_t CNationVoices::PlayRandom(int32_t priority) {
    const UnitServiceHooks& units = UnitServices();
    // Missing hooks leave side 0 without the USSR flag, which selects the USA list.
    const int32_t player = units.currentPlayer ? units.currentPlayer() : 0;
    const int32_t side = units.playerSide ? units.playerSide(player) : 0;
    const bool ussr = units.sideZeroIsUssr ? units.sideZeroIsUssr() : false;
    const int32_t nation = NationOfSide(side, ussr);
    // kNationNone is -1, so it has to be ruled out before it indexes mLists.
    if (nation == kNationNone || mLists[nation].empty() || !gSndMan) return 0;
    const std::vector<int32_t>& list = mLists[nation];
    return gSndMan->Play2D(list[size_t(CrtRand()) % list.size()], priority);
}
