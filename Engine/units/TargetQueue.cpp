#include "Engine/units/TargetQueue.h"

#include "Engine/units/AIObject.h"

namespace {

// The smallest order record after its queue's type id: version and type.
constexpr uint32_t kMinOrderBytes = 4 + 1 + 4;

}  // namespace

CTargetQueue::~CTargetQueue() = default;

int CTargetQueue::Save(CSaveBuffer* buffer) {
    if (mList.size() > INT32_MAX || !buffer->Write1(uint8_t(0)) || !buffer->Write4(int32_t(mList.size()))) return 0;
    for (const auto& order : mList) {
        if (!buffer->Write4(order->mType) || !order->Save(buffer)) return 0;
    }
    return 1;
}

int CTargetQueue::Load(CSaveBuffer* buffer) {
    int32_t count = 0;
    if (!ReadVersionByte(buffer) || !buffer->Read4(count)) return 0;
    // Counts come from saved games: one the bytes left cannot hold fails
    // before anything is made.
    if (count < 0 || uint32_t(count) > buffer->Remaining() / kMinOrderBytes) return 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t type = 0;
        if (!buffer->Read4(type)) return 0;
        std::unique_ptr<CTarget> order = CreateTarget(type);
        if (!order || !order->Load(buffer)) return 0;
        mList.push_back(std::move(order));
    }
    return 1;
}

void CTargetQueue::Clear() {
    mList.clear();
    ClearCurrent();
}

void CTargetQueue::ClearCurrent() {
    mCurrent = nullptr;
    mCurrentNode = mList.end();
}

bool CTargetQueue::First() {
    if (mList.empty()) {
        ClearCurrent();
        return false;
    }
    mCurrentNode = mList.begin();
    mCurrent = mCurrentNode->get();
    return true;
}

bool CTargetQueue::PopFront() {
    const bool more = mList.size() > 1;
    if (!mList.empty()) mList.pop_front();
    ClearCurrent();
    return more;
}

bool CTargetQueue::Next() {
    if (mList.empty()) {
        ClearCurrent();
        return false;
    }
    const bool more = PopFront();
    First();
    return more;
}

bool CTargetQueue::PopCurrent() {
    if (!mCurrent) return false;
    mList.erase(mCurrentNode);
    ClearCurrent();
    return true;
}

void CTargetQueue::InsertAfterCurrent(std::unique_ptr<CTarget> order) {
    if (mList.empty()) {
        mList.push_back(std::move(order));
        return;
    }
    const List::iterator after = mCurrent ? mCurrentNode : mList.begin();
    mList.insert(std::next(after), std::move(order));
}

void CTargetQueue::MoveFrom(CTargetQueue& other) {
    if (&other == this) return;
    Clear();
    mList.splice(mList.end(), other.mList);
    // Its current order moved away with the rest.
    other.ClearCurrent();
}

void CTargetQueue::PushBack(std::unique_ptr<CTarget> order) { mList.push_back(std::move(order)); }

void CTargetQueue::PushFront(std::unique_ptr<CTarget> order) { mList.push_front(std::move(order)); }

bool CTargetQueue::HoldCurrent() {
    if (!mCurrent) return false;
    // Held already: the hold stays the one order a wait adds (a wait asked
    // again each step must not queue one each time), also where an order
    // was put in front of it meanwhile.
    if (mCurrent->mType == kTgtEmpty) return true;
    mList.push_front(std::make_unique<CTargetEmpty>());
    return First();
}
