#include "Engine/scripting/TriggerSet.h"

namespace {

// The least bytes an entry takes: its type code and a root part with an
// empty name (version, region flag, type code, name count, fired, enabled).
constexpr uint32_t kEntryMinBytes = 4 + 1 + 4 + 4 + 4 + 1 + 1;

}  // namespace

CTriggerSet::~CTriggerSet() { Clear(); }

std::unique_ptr<CTrigger> CTriggerSet::Create(int32_t code) {
    const TriggerWho who{CRegionTrigger::WhoOf(code), 0};
    switch (code) {
        case kTrigPoly:
        case kTrigPolyN: return std::make_unique<CPolyTrigger>(0, 0, CPolygon(), who);
        case kTrigCircle:
        case kTrigCircleN:
        case kTrigCircleP: return std::make_unique<CCircleTrigger>(0, 0, Point2d(), 0.0, who);
        case kTrigSector:
        case kTrigSectorN: return std::make_unique<CSectorTrigger>(0, 0, Point2d(), 0.0, 0.0f, 0.0f, who);
        case kTrigOrRect:
        case kTrigOrRectN: return std::make_unique<COrRectTrigger>(0, 0, OrientedRect(), who);
        case kTrigLua: return std::make_unique<CLuaTrigger>();
        case kTrigTime: return std::make_unique<CTimeTrigger>();
        default: return nullptr;
    }
}

void CTriggerSet::Clear() {
    mTriggers.clear();
    mNames.clear();
    mLevelCount = 0;
}

void CTriggerSet::TakeFrom(CTriggerSet& other) {
    mTriggers = std::move(other.mTriggers);
    mLevelCount = other.mLevelCount;
    other.Clear();
    RebuildIndex();
}

int32_t CTriggerSet::Add(std::unique_ptr<CTrigger> trigger) {
    mTriggers.push_back(std::move(trigger));
    return GetCount() - 1;
}

std::unique_ptr<CTrigger> CTriggerSet::RemoveLast() {
    if (mTriggers.empty()) return nullptr;
    std::unique_ptr<CTrigger> last = std::move(mTriggers.back());
    mTriggers.pop_back();
    return last;
}

bool CTriggerSet::ReplaceWithLast(int32_t id) {
    if (id < 0 || id >= GetCount() - 1) return false;
    std::unique_ptr<CTrigger> old = std::move(mTriggers[size_t(id)]);
    mTriggers[size_t(id)] = RemoveLast();
    // The replaced trigger may be the one whose check is running.
    if (mChecking > 0) mRetired.push_back(std::move(old));
    return true;
}

int32_t CTriggerSet::CheckAll(const std::function<bool()>& stop) {
    // By index: a check may run script code that adds or replaces triggers.
    // The count is taken first: a trigger added meanwhile waits for the next
    // check (a Lua trigger that adds one would otherwise never end the walk).
    ++mChecking;
    const size_t count = mTriggers.size();
    size_t i = 0;
    while (i < count && i < mTriggers.size()) {
        CTrigger* trigger = mTriggers[i++].get();
        if (trigger && trigger->mEnabled) trigger->Check();
        if (stop && stop()) break;
    }
    if (--mChecking == 0) mRetired.clear();
    return int32_t(i);
}

CTrigger* CTriggerSet::Get(int32_t id) const {
    return id >= 0 && id < GetCount() ? mTriggers[static_cast<size_t>(id)].get() : nullptr;
}

void CTriggerSet::RebuildIndex() {
    mNames.clear();
    for (int32_t id = 0; id < GetCount(); ++id) {
        if (const CTrigger* t = Get(id)) mNames[String(t->mName)] = id;
    }
}

int32_t CTriggerSet::FindId(const String& name) const {
    const auto it = mNames.find(name);
    return it == mNames.end() ? -1 : it->second;
}

bool CTriggerSet::SaveEntries(CSaveBuffer* buffer, bool namedOnly) const {
    if (!buffer) return false;
    std::vector<CTrigger*> chosen;
    for (const auto& trigger : mTriggers) {
        if (!trigger) continue;
        if (namedOnly && (!trigger->IsRegion() || trigger->mName.empty())) continue;
        chosen.push_back(trigger.get());
    }
    if (!buffer->Write1(kVersion) || !buffer->Write4(static_cast<int32_t>(chosen.size()))) return false;
    for (CTrigger* trigger : chosen) {
        if (!buffer->Write4(trigger->mTypeCode) || !trigger->Save(buffer)) return false;
    }
    return true;
}

int CTriggerSet::Save(CSaveBuffer* buffer) { return SaveEntries(buffer, false); }

bool CTriggerSet::SaveNamed(CSaveBuffer* buffer) const { return SaveEntries(buffer, true); }

int CTriggerSet::Load(CSaveBuffer* buffer) {
    if (!buffer) return 0;
    uint8_t version = 0;
    int32_t count = 0;
    if (!buffer->Read1(version) || version > kVersion || !buffer->Read4(count)) return 0;
    // A count the bytes left cannot hold is refused before room is made.
    if (count < 0 || static_cast<uint64_t>(count) * kEntryMinBytes > buffer->Remaining()) return 0;
    mTriggers.reserve(mTriggers.size() + static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t code = 0;
        if (!buffer->Read4(code)) return 0;
        std::unique_ptr<CTrigger> trigger = Create(code);
        // A record must be of the kind its entry names: a circle entry
        // holding a circleN record would save a list that cannot be read.
        if (!trigger || !trigger->Load(buffer) || trigger->mTypeCode != code) return 0;
        Add(std::move(trigger));
    }
    return 1;
}
