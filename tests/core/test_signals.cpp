/*
 * Checks who a raised signal calls, in what order, and what happens when receivers come and go.
 * Receivers append to the fixture's log or set atomics, and a test compares the outcome once Raise
 * has returned. The log has no lock, so only tests that stay on one thread use it; the two
 * threaded tests work with atomics alone. Several receivers change the manager from inside their
 * own callback, which re-enters it in the middle of a raise.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/core/Signals.h"
#include "tests/support/WaitFor.h"

namespace {

using CallLog = std::vector<std::pair<std::string, int32_t>>;

struct Recorder : CSignalReceiver {
    Recorder(std::string n, CallLog* l) : name(std::move(n)), log(l) {}
    void OnSignal(int32_t id) { log->push_back({name, id}); }
    void OnOther(int32_t id) { log->push_back({name + "/other", id}); }
    std::string name;
    CallLog* log;
};

class SignalsTest : public ::testing::Test {
protected:
    // Constructing a manager makes it the one Instance() returns. Receivers that unsubscribe
    // through Instance() in their destructor depend on this, and as locals of a test body they are
    // gone before the fixture's manager is.
    void SetUp() override { ASSERT_EQ(CSignalManager::Instance(), &manager); }
    CSignalManager manager;
    CallLog log;
};

TEST_F(SignalsTest, RejectsBadIdsReceiversAndCallbacks) {
    Recorder r("r", &log);
    struct Case {
        int32_t id;
        CSignalReceiver* receiver;
        SignalCallback callback;
        bool ok;
    };
    // A pointer to a derived class's method does not convert to a base method pointer by itself,
    // so the table needs the cast. Calling through it is valid only on an object that really is a
    // Recorder.
    const SignalCallback cb = static_cast<SignalCallback>(&Recorder::OnSignal);
    // Valid ids run from 1 to 26: both ends are accepted, while 0, 27 and -1 are refused, as are a
    // null receiver and a null callback.
    const Case cases[] = {
        {0, &r, cb, false},  {27, &r, cb, false},      {-1, &r, cb, false},
        {1, &r, cb, true},   {26, &r, cb, true},       {5, nullptr, cb, false},
        {5, &r, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager.Subscribe(c.id, c.receiver, c.callback), c.ok) << "id " << c.id;
    EXPECT_FALSE(manager.Raise(0));
    EXPECT_FALSE(manager.Raise(27));
    EXPECT_TRUE(manager.Raise(4));  // nobody listens: still true
    EXPECT_TRUE(log.empty());
}

TEST_F(SignalsTest, DuplicateSubscriptionKeepsOneEntry) {
    Recorder r("r", &log);
    EXPECT_TRUE(manager.Subscribe(sigDeviceReset, &r, &Recorder::OnSignal));
    // A repeat reports success although it adds nothing; false is kept for bad arguments.
    EXPECT_TRUE(manager.Subscribe(sigDeviceReset, &r, &Recorder::OnSignal));
    EXPECT_EQ(manager.SubscriberCount(sigDeviceReset), 1u);
    manager.Raise(sigDeviceReset);
    EXPECT_EQ(log, (CallLog{{"r", 9}}));
}

TEST_F(SignalsTest, CallsInSubscriptionOrderWithTheId) {
    Recorder a("A", &log), b("B", &log);
    manager.Subscribe(sigDeviceReset, &a, &Recorder::OnSignal);
    manager.Subscribe(sigDeviceReset, &b, &Recorder::OnSignal);
    // Receiver and callback together identify an entry, so A with a second method is not a
    // duplicate and gets its own place after B.
    manager.Subscribe(sigDeviceReset, &a, &Recorder::OnOther);
    EXPECT_TRUE(manager.Raise(sigDeviceReset));
    EXPECT_EQ(log, (CallLog{{"A", 9}, {"B", 9}, {"A/other", 9}}));
}

TEST_F(SignalsTest, DestroyedReceiverLeavesEveryList) {
    Recorder keep("keep", &log);
    auto gone = std::make_unique<Recorder>("gone", &log);
    manager.Subscribe(sigDeviceLost, gone.get(), &Recorder::OnSignal);
    manager.Subscribe(sigDeviceReset, gone.get(), &Recorder::OnSignal);
    manager.Subscribe(sigTextureQuality, gone.get(), &Recorder::OnSignal);
    manager.Subscribe(sigTextureQuality, gone.get(), &Recorder::OnOther);
    manager.Subscribe(sigDeviceLost, &keep, &Recorder::OnSignal);
    // Recorder has no destructor of its own, so the base class takes it off the lists, including
    // both entries under sigTextureQuality.
    gone.reset();
    EXPECT_EQ(manager.SubscriberCount(sigDeviceReset), 0u);
    EXPECT_EQ(manager.SubscriberCount(sigTextureQuality), 0u);
    manager.Raise(sigDeviceLost);
    manager.Raise(sigDeviceReset);
    manager.Raise(sigTextureQuality);
    EXPECT_EQ(log, (CallLog{{"keep", 8}}));
}

TEST_F(SignalsTest, UnsubscribeKeepsOthersInOrder) {
    Recorder a("A", &log), b("B", &log), c("C", &log);
    for (Recorder* r : {&a, &b, &c})
        manager.Subscribe(sigShadowsLights, r, &Recorder::OnSignal);
    manager.Unsubscribe(&b);
    manager.Raise(sigShadowsLights);
    EXPECT_EQ(log, (CallLog{{"A", 22}, {"C", 22}}));
}

// A receiver whose callback runs some action once, then records the call.
struct Actor : Recorder {
    using Recorder::Recorder;
    std::function<void()> action;
    void OnSignal(int32_t id) {
        // The call is logged before the action runs, because the action may delete this object and
        // name and log with it.
        Recorder::OnSignal(id);
        // The local variable keeps the closure alive while it runs, even if it deletes the Actor
        // that held it. No member may be touched after a().
        if (auto a = std::move(action))
            a();
    }
};

TEST_F(SignalsTest, SubscriberAddedDuringRaiseWaitsForTheNextRaise) {
    Recorder late("late", &log);
    Actor first("first", &log);
    first.action = [&] { manager.Subscribe(sigDeviceLost, &late, &Recorder::OnSignal); };
    // OnSignal is not virtual, so the Actor version has to be named here; with Recorder::OnSignal
    // the action would not run.
    manager.Subscribe(sigDeviceLost, &first, &Actor::OnSignal);
    manager.Raise(sigDeviceLost);
    EXPECT_EQ(log, (CallLog{{"first", 8}}));
    log.clear();
    manager.Raise(sigDeviceLost);
    EXPECT_EQ(log, (CallLog{{"first", 8}, {"late", 8}}));
}

TEST_F(SignalsTest, RemovingAnEarlierSubscriberDuringRaiseSkipsNobody) {
    Recorder a("A", &log), c("C", &log), d("D", &log);
    Actor b("B", &log);
    // B runs at index 1 and removes A at index 0. If the list closed up at once, C would slide to
    // index 1, the loop would go on to index 2, and C would be missed.
    b.action = [&] { manager.Unsubscribe(&a); };
    manager.Subscribe(sigDeviceReset, &a, &Recorder::OnSignal);
    manager.Subscribe(sigDeviceReset, &b, &Actor::OnSignal);
    manager.Subscribe(sigDeviceReset, &c, &Recorder::OnSignal);
    manager.Subscribe(sigDeviceReset, &d, &Recorder::OnSignal);
    manager.Raise(sigDeviceReset);
    EXPECT_EQ(log, (CallLog{{"A", 9}, {"B", 9}, {"C", 9}, {"D", 9}}));
}

TEST_F(SignalsTest, ReceiverDestroyedDuringRaiseIsNotCalled) {
    auto victim = std::make_unique<Recorder>("victim", &log);
    Recorder after("after", &log);
    Actor killer("killer", &log);
    // The victim stands next in the list when it is destroyed, so the running raise must notice
    // the removal and still reach the receiver behind it.
    killer.action = [&] { victim.reset(); };
    manager.Subscribe(sigSpecular, &killer, &Actor::OnSignal);
    manager.Subscribe(sigSpecular, victim.get(), &Recorder::OnSignal);
    manager.Subscribe(sigSpecular, &after, &Recorder::OnSignal);
    manager.Raise(sigSpecular);
    EXPECT_EQ(log, (CallLog{{"killer", 24}, {"after", 24}}));
}

TEST_F(SignalsTest, ReceiverMayDestroyItselfInItsCallback) {
    Recorder after("after", &log);
    // A raw pointer, since the callback deletes the object and a smart pointer would delete it
    // again.
    auto* self = new Actor("self", &log);
    self->action = [self] { delete self; };
    manager.Subscribe(sigCoolWater, self, &Actor::OnSignal);
    manager.Subscribe(sigCoolWater, &after, &Recorder::OnSignal);
    manager.Raise(sigCoolWater);
    manager.Raise(sigCoolWater);
    EXPECT_EQ(log, (CallLog{{"self", 25}, {"after", 25}, {"after", 25}}));
}

TEST_F(SignalsTest, RaiseFromACallbackNests) {
    Actor outer("outer", &log);
    Recorder inner("inner", &log);
    outer.action = [&] { manager.Raise(sigDeviceReset); };
    manager.Subscribe(sigDeviceLost, &outer, &Actor::OnSignal);
    manager.Subscribe(sigDeviceReset, &inner, &Recorder::OnSignal);
    manager.Raise(sigDeviceLost);
    EXPECT_EQ(log, (CallLog{{"outer", 8}, {"inner", 9}}));
}

// Destruction on one thread waits for the receiver's callback running on
// another, so the callback never runs on a freed object. A receiver that is
// signalled from other threads unsubscribes in its own destructor, while its
// members still exist. This one's callback runs until its unsubscription is
// under way (it is off the list), so the destruction has to wait for it.
struct SlowReceiver : CSignalReceiver {
    ~SlowReceiver() override { CSignalManager::Instance()->Unsubscribe(this); }
    std::atomic<bool> entered{false};
    std::atomic<bool>* finished = nullptr;
    void OnSignal(int32_t id) {
        entered = true;
        // SubscriberCount has to answer while the other thread is still waiting inside
        // Unsubscribe; a lock held through that wait would keep the count from being seen as 0.
        EXPECT_TRUE(testsupport::WaitFor([id] { return CSignalManager::Instance()->SubscriberCount(id) == 0; }));
        *finished = true;
    }
};

TEST_F(SignalsTest, DestructionWaitsForCallbackOnAnotherThread) {
    std::atomic<bool> finished{false};
    auto slow = std::make_unique<SlowReceiver>();
    slow->finished = &finished;
    manager.Subscribe(sigDeviceLost, slow.get(), &SlowReceiver::OnSignal);
    std::thread raiser([&] { manager.Raise(sigDeviceLost); });
    // Without this wait the receiver could be destroyed before the raise reaches it, and there
    // would be no running callback to wait for.
    EXPECT_TRUE(testsupport::WaitFor([&] { return slow->entered.load(); }));
    slow.reset();
    // Checked before the join, because after it the callback would have finished whether or not
    // the destructor waited.
    EXPECT_TRUE(finished.load());
    raiser.join();
}

TEST_F(SignalsTest, ConcurrentSubscribeRaiseAndDestroy) {
    std::atomic<int> calls{0};
    struct Counter : CSignalReceiver {
        ~Counter() override { CSignalManager::Instance()->Unsubscribe(this); }
        std::atomic<int>* calls;
        void OnSignal(int32_t) { calls->fetch_add(1); }
    };
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
        while (!stop)
            manager.Raise(sigShadowMapSize);
    });
    for (int i = 0; i < 2000; ++i) {
        Counter c;
        // Set before subscribing: the raiser may call OnSignal as soon as the entry exists, and
        // would otherwise use an unset pointer.
        c.calls = &calls;
        manager.Subscribe(sigShadowMapSize, &c, &Counter::OnSignal);
    }
    stop = true;
    raiser.join();
    // How many calls got through depends on scheduling, so only the empty list is checked.
    EXPECT_EQ(manager.SubscriberCount(sigShadowMapSize), 0u);
}

}  // namespace
