#pragma once
// Threads: Subscribe, Unsubscribe and Raise may be called from any thread.
// Callbacks run synchronously on the raising thread with no lock held, so a
// callback may subscribe, unsubscribe, raise or destroy receivers. Unsubscribe
// (and so a receiver's destruction) waits for that receiver's callbacks still
// running on other threads; a receiver may destroy itself from its own callback.

// Numbered signals between managers. Each signal id has a list of
// (receiver, callback) entries, called in subscription order when the signal
// is raised. A receiver leaves every list when it is destroyed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

// Signal ids (1 to 26 are valid; ids without a name are unused).
enum SignalId : int32_t {
    sigDeviceCreate = 1,
    sigDeviceRelease = 2,
    sigDeviceLost = 8,
    sigDeviceReset = 9,
    sigVideoModeApplied = 10,
    sigPsQuality = 16,
    sigPsDepthExplosion = 17,
    sigMusicVolume = 18,
    sigSoundVolume = 20,
    sigMusicCamera = 21,
    sigShadowsLights = 22,
    sigShadowMapSize = 23,
    sigSpecular = 24,
    sigCoolWater = 25,
    sigTextureQuality = 26,
};

constexpr int32_t kSignalFirst = 1;
constexpr int32_t kSignalLast = 26;
constexpr int32_t kSignalLists = 27;  // indexed by id; list 0 is never used

// Base of every object that subscribes. Its destructor unsubscribes it from
// the current signal manager. A derived class whose callbacks may run on
// another thread should call Unsubscribe in its own destructor, so nothing
// reaches it once its members are gone.
class CSignalReceiver {
public:
    CSignalReceiver() = default;
    // A copy is a new receiver with no subscriptions of its own.
    CSignalReceiver(const CSignalReceiver&) {}
    CSignalReceiver& operator=(const CSignalReceiver&) { return *this; }
    virtual ~CSignalReceiver();
};

// A callback is a member operation of the receiver taking the signal id.
using SignalCallback = void (CSignalReceiver::*)(int32_t);

class CSignalManager {
public:
    // The first manager constructed becomes the current one until destroyed.
    CSignalManager();
    virtual ~CSignalManager();
    CSignalManager(const CSignalManager&) = delete;
    CSignalManager& operator=(const CSignalManager&) = delete;

    // The current manager, or null before start-up and after release.
    static CSignalManager* Instance();

    // False for an id outside 1..26, a null receiver or a null callback.
    // Subscribing the same receiver and callback twice keeps one entry.
    bool Subscribe(int32_t id, CSignalReceiver* receiver, SignalCallback callback);

    template <class T>
    bool Subscribe(int32_t id, T* receiver, void (T::*callback)(int32_t)) {
        static_assert(std::is_base_of_v<CSignalReceiver, T>, "receiver must derive from CSignalReceiver");
        return Subscribe(id, static_cast<CSignalReceiver*>(receiver),
                         static_cast<SignalCallback>(callback));
    }

    // Removes every entry of the receiver from every list, then waits until
    // no other thread is still inside one of its callbacks; so never call it
    // while such a callback waits for the calling thread.
    void Unsubscribe(CSignalReceiver* receiver);

    // Calls the entries subscribed when the raise begins, in order, skipping
    // those removed meanwhile. False only for an id outside 1..26.
    bool Raise(int32_t id);

    // Number of entries in one list (0 for a bad id).
    size_t SubscriberCount(int32_t id) const;

private:
    struct Entry {
        uint64_t serial;  // strictly increasing within a list
        CSignalReceiver* receiver;
        SignalCallback callback;
    };
    struct Call {
        CSignalReceiver* receiver;
        std::thread::id thread;
    };

    bool IsLive(int32_t id, uint64_t serial) const;
    bool IsCalledElsewhere(CSignalReceiver* receiver) const;

    mutable std::mutex mLock;
    std::condition_variable mCallDone;
    std::vector<Entry> mLists[kSignalLists];
    // Which lists each receiver is in (bit per id), so a receiver that never
    // subscribed leaves at no cost.
    std::unordered_map<CSignalReceiver*, uint32_t> mMembership;
    std::vector<Call> mCalls;  // callbacks running right now
    uint64_t mNextSerial = 1;

    static std::atomic<CSignalManager*> sInstance;
};
