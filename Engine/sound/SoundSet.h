#pragma once
// What units say and the noises they make: a sound set has 24 event slots
// (the unit code's event numbers), each with its sounds, a chance, a
// cooldown, and the choice between the 2D voice (with a priority) and a
// positioned sound. Sets are found by name in the registry, which nothing
// creates here: every set lookup answers none until a source of sets exists.
//
// The command voices are simpler: three lists of sounds, one per nation, of
// which one sound is played on the 2D voice for the local player's side.
//
// One cooldown table serves every set: a pick of event e in any set blocks
// event e in all of them. No lock; callers' threads.

#include <cstdint>
#include <map>
#include <vector>

#include "Engine/core/String.h"

class ConfigNode;

class CSoundSet {
public:
    static constexpr int32_t kEvents = 24;

    struct Slot {
        int32_t priority = 0;
        int32_t positioned = 0;
        std::vector<int32_t> indices;  // table indices; empty when the event has no sound
        float probability = 0.0f;
        double cooldown = 0.0;  // seconds
    };

    explicit CSoundSet(const String& name = String()) : mName(name) {}

    // A sound of the event, or -1: one rand() draw decides both the chance
    // (r % 100000 / 100000 against the probability, which force skips) and
    // the choice (r % count). A pick starts the event's cooldown in every set.
    int32_t Pick(int32_t event, bool force);
    int32_t IsPositioned(int32_t event) const;
    int32_t GetPriority(int32_t event) const;

    const String& GetName() const { return mName; }
    Slot& GetSlot(int32_t event) { return mSlots[event]; }

    // The cooldown table: before these times (sound clock) an event is not
    // picked again. 1.0 for event 0 and 0.0 for the others at start.
    static double* CooldownTable();

private:
    String mName;
    Slot mSlots[kEvents];
};

// Sound sets by name; owns them.
class CSoundSetRegistry {
public:
    CSoundSetRegistry() = default;
    ~CSoundSetRegistry() { Clear(); }
    CSoundSetRegistry(const CSoundSetRegistry&) = delete;
    CSoundSetRegistry& operator=(const CSoundSetRegistry&) = delete;

    // The set, or none for an empty name, no registry or an unknown name.
    static CSoundSet* Find(const String& name);
    // Takes ownership; a set of the same name is replaced.
    void Add(CSoundSet* set);
    void Clear();
    size_t GetCount() const { return mSets.size(); }

private:
    std::map<String, CSoundSet*> mSets;
};

// The registry; none in this system (nothing defines sets).
extern CSoundSetRegistry* gSoundSetRegistry;

// The side choice: side 1 takes the German variant, side 0 the USSR's when
// the side-0 nation flag is set and the USA's otherwise; any other side none.
enum : int32_t { kNationUsa = 0, kNationGer = 1, kNationUssr = 2, kNationNone = -1 };
int32_t NationOfSide(int32_t side, bool sideZeroIsUssr);

// The command voices of one command: sound lists of the USA, Germany and the
// USSR.
class CNationVoices {
public:
    // Empties list, then appends the index of each non-empty ';'-separated
    // piece of text that names a sound (pieces keep their blanks).
    static void ParseList(const char16_t* text, std::vector<int32_t>* list);
    // USA_sound, GER_sound and USSR_sound of the element.
    void Load(const ConfigNode& element);
    // A random sound of the local player's side on the 2D voice: Play2D's
    // result, 0 when there is nothing to play.
    int32_t PlayRandom(int32_t priority);

    std::vector<int32_t>& GetList(int32_t nation) { return mLists[nation]; }

private:
    std::vector<int32_t> mLists[3];
};
