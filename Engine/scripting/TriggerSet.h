#pragma once
// The triggers of a mission (the AI world's set) or of a triggers editor.
// The set owns its triggers; a trigger's id is its index, and the set never
// reorders: appending gives id count - 1, and only the last slot can go.
//
// List record: version byte 0, int32 count, then per entry the int32 type
// code and the trigger's record (docs/formats/triggers.md).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Engine/core/SaveBuffer.h"
#include "Engine/core/String.h"
#include "Engine/scripting/Trigger.h"

class CTriggerSet : public CSaveable {
public:
    static constexpr uint8_t kVersion = 0;

    CTriggerSet() = default;
    ~CTriggerSet() override;
    CTriggerSet(const CTriggerSet&) = delete;
    CTriggerSet& operator=(const CTriggerSet&) = delete;

    // Every trigger in id order.
    int Save(CSaveBuffer* buffer) override;
    // Appends the stored triggers (callers clear first). Stops at the first
    // entry that fails: those before stay, the failed one is freed.
    int Load(CSaveBuffer* buffer) override;
    // Only the named region triggers, in id order: the level's triggers file.
    bool SaveNamed(CSaveBuffer* buffer) const;

    // A default trigger of a kind, to be filled by Load; null outside 0..10.
    static std::unique_ptr<CTrigger> Create(int32_t code);

    // Deletes every trigger and empties the list and the name index.
    void Clear();
    // Takes every trigger of `other` (and its level count), which is left
    // empty; the name index is made again.
    void TakeFrom(CTriggerSet& other);
    // How many of the first triggers the level's triggers file gave: the
    // mission script's start makes its own after them. At most the count.
    int32_t GetLevelCount() const { return mLevelCount < GetCount() ? mLevelCount : GetCount(); }
    void SetLevelCount(int32_t count) { mLevelCount = count; }
    // Appends; the new trigger's id.
    int32_t Add(std::unique_ptr<CTrigger> trigger);
    // Takes the last slot out of the list and hands its trigger (if any) back.
    std::unique_ptr<CTrigger> RemoveLast();
    // The trigger of id goes, the last one takes its slot and the last slot
    // goes; false for an id that is not below the last. A trigger replaced
    // during CheckAll (a Lua trigger's function may do it) is freed only
    // when the check is over.
    bool ReplaceWithLast(int32_t id);
    // Checks every enabled trigger, in id order: those the set holds when it
    // begins (one added by a check waits for the next). stop, when given,
    // is asked after each trigger: true ends the check there. The number of
    // triggers gone through (checked or disabled).
    int32_t CheckAll(const std::function<bool()>& stop = nullptr);

    int32_t GetCount() const { return static_cast<int32_t>(mTriggers.size()); }
    // Null for an id outside the list (or an emptied slot).
    CTrigger* Get(int32_t id) const;
    // The slot itself, for callers that move triggers between slots.
    std::unique_ptr<CTrigger>& Slot(int32_t id) { return mTriggers[static_cast<size_t>(id)]; }

    // Name index: name to id, the later of two triggers with one name.
    void RebuildIndex();
    // -1 when no trigger of the index has that name.
    int32_t FindId(const String& name) const;

private:
    bool SaveEntries(CSaveBuffer* buffer, bool namedOnly) const;

    std::vector<std::unique_ptr<CTrigger>> mTriggers;
    std::map<String, int32_t> mNames;
    int32_t mLevelCount = 0;
    int32_t mChecking = 0;  // CheckAll calls under way
    std::vector<std::unique_ptr<CTrigger>> mRetired;
};
