/*
 * Keeps a list of subscribers for each signal id and calls them on the thread that raises it.
 * Raise works from a copy of the list, and before each call it checks that the entry's serial is
 * still listed and notes the call in mCalls. Unsubscribe removes the entries first, then waits
 * until mCalls shows no other thread inside that receiver. mLock guards the lists, mMembership,
 * mCalls and mNextSerial, and is not held while a callback runs.
 */
#include "Engine/core/Signals.h"

#include <algorithm>

std::atomic<CSignalManager*> CSignalManager::sInstance{nullptr};

CSignalReceiver::~CSignalReceiver() {
    if (CSignalManager* manager = CSignalManager::Instance())
        manager->Unsubscribe(this);
}

CSignalManager::CSignalManager() {
    CSignalManager* none = nullptr;
    sInstance.compare_exchange_strong(none, this);
}

CSignalManager::~CSignalManager() {
    CSignalManager* self = this;
    // Clears the pointer only if it still names this manager, so destroying a second one leaves
    // the current one in place.
    sInstance.compare_exchange_strong(self, nullptr);
}

CSignalManager* CSignalManager::Instance() {
    return sInstance.load(std::memory_order_acquire);
}

bool CSignalManager::Subscribe(int32_t id, CSignalReceiver* receiver, SignalCallback callback) {
    if (id < kSignalFirst || id > kSignalLast || !receiver || !callback)
        return false;
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<Entry>& list = mLists[id];
    for (const Entry& entry : list)
        if (entry.receiver == receiver && entry.callback == callback)
            return true;
    // Serials are handed out under the lock and appended at the end, which keeps each list sorted
    // for the binary search in IsLive. Subscribing again after leaving gives a new serial, so a
    // raise in progress does not revive the old entry.
    list.push_back(Entry{mNextSerial++, receiver, callback});
    mMembership[receiver] |= 1u << id;
    return true;
}

void CSignalManager::Unsubscribe(CSignalReceiver* receiver) {
    if (!receiver)
        return;
    // The wait at the end must release mLock, since a finishing callback needs it to remove its
    // Call.
    std::unique_lock<std::mutex> lock(mLock);
    auto member = mMembership.find(receiver);
    if (member != mMembership.end()) {
        const uint32_t lists = member->second;
        mMembership.erase(member);
        for (int32_t id = kSignalFirst; id <= kSignalLast; ++id) {
            if (!(lists & (1u << id)))
                continue;
            std::vector<Entry>& list = mLists[id];
            // remove_if keeps the remaining entries in order, as both the calling order and IsLive
            // require.
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [receiver](const Entry& e) { return e.receiver == receiver; }),
                       list.end());
        }
    }
    // A callback of this receiver may be running on another thread right
    // now; the caller is about to free the object, so let it finish first.
    mCallDone.wait(lock, [&] { return !IsCalledElsewhere(receiver); });
}

// The caller holds mLock. With serials 3 and 9 left, a search for 7 stops at 9 and reports false.
bool CSignalManager::IsLive(int32_t id, uint64_t serial) const {
    const std::vector<Entry>& list = mLists[id];
    auto it = std::lower_bound(list.begin(), list.end(), serial,
                               [](const Entry& e, uint64_t s) { return e.serial < s; });
    return it != list.end() && it->serial == serial;
}

// Calls on the asking thread do not count; a receiver that destroys itself in its own callback
// would otherwise wait for itself forever.
bool CSignalManager::IsCalledElsewhere(CSignalReceiver* receiver) const {
    const std::thread::id self = std::this_thread::get_id();
    for (const Call& call : mCalls)
        if (call.receiver == receiver && call.thread != self)
            return true;
    return false;
}

bool CSignalManager::Raise(int32_t id) {
    if (id < kSignalFirst || id > kSignalLast)
        return false;
    // Entries subscribed during the raise wait for the next one; entries
    // removed during it are skipped without disturbing the ones after them.
    std::vector<Entry> pending;
    {
        std::lock_guard<std::mutex> lock(mLock);
        pending = mLists[id];
    }
    const std::thread::id self = std::this_thread::get_id();
    for (const Entry& entry : pending) {
        {
            // The check and the note in mCalls share one lock, so Unsubscribe cannot return
            // between them and let the receiver be freed before its call.
            std::lock_guard<std::mutex> lock(mLock);
            if (!IsLive(id, entry.serial))
                continue;
            mCalls.push_back(Call{entry.receiver, self});
        }
        struct CallEnd {
            CSignalManager* manager;
            CSignalReceiver* receiver;
            std::thread::id thread;
            // Runs even if the callback throws. The receiver may be gone by now, so its pointer is
            // only compared.
            ~CallEnd() {
                {
                    std::lock_guard<std::mutex> lock(manager->mLock);
                    auto& calls = manager->mCalls;
                    for (auto it = calls.begin(); it != calls.end(); ++it) {
                        if (it->receiver == receiver && it->thread == thread) {
                            calls.erase(it);
                            // A nested raise can note the same receiver and thread twice; one
                            // ending call removes one of them.
                            break;
                        }
                    }
                }
                manager->mCallDone.notify_all();
            }
        } end{this, entry.receiver, self};
        (entry.receiver->*entry.callback)(id);
    }
    return true;
}

size_t CSignalManager::SubscriberCount(int32_t id) const {
    if (id < kSignalFirst || id > kSignalLast)
        return 0;
    std::lock_guard<std::mutex> lock(mLock);
    return mLists[id].size();
}
