// Any bytes as a saved unit record (root and unit levels with both order
// queues, read into a test unit), as a bare order queue, or as the record of
// a unit with a body (the simple-unit level after the unit's), chosen by the
// first byte modulo 3: 0 - unit, 1 - queue, 2 - unit with a body. Whatever loads must save, and that
// save must load again to its last byte and save to the same bytes; a save
// is never longer than what was read (texts stop at their first U+0000).
// No AI world exists here, so no order resolves a unit or counts in a
// mine field.
//
// Set FUZZ_WRITE_SEEDS=<folder> to write seeds there: a unit whose queues
// hold one order of every kind, the same as a bare queue, a small unit, and
// a unit with a body holding a target and a goal.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "tests/units/TestUnit.h"
#include "tests/units/UnitTestUtil.h"

namespace {

// The record of a freshly loaded object of T, or nothing when it fails.
template <class T, class... Args>
bool LoadOnce(const uint8_t* data, uint32_t n, Bytes& saved, uint32_t& consumed, Args&&... args) {
    CSaveBuffer in;
    Check(in.Assign(data, n));
    T object(std::forward<Args>(args)...);
    if (!object.Load(&in)) return false;
    consumed = in.GetReadPos();
    saved = SavedBytes(object);
    Check(!saved.empty());
    return true;
}

template <class T, class... Args>
void RoundTrip(const uint8_t* data, uint32_t n, Args... args) {
    Bytes first, second;
    uint32_t consumed = 0, again = 0;
    if (!LoadOnce<T>(data, n, first, consumed, args...)) return;
    Check(first.size() <= consumed);
    Check(LoadOnce<T>(first.data(), uint32_t(first.size()), second, again, args...));
    Check(again == first.size());
    Check(second == first);
}

void WriteSeed(const std::string& path, uint8_t mode, const Bytes& body) {
    std::ofstream out(path, std::ios::binary);
    out.put(char(mode));
    out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
}

void WriteSeeds(const std::string& folder) {
    CTestUnit full(nullptr, {10, 20}, 0.5f);
    full.mName = String(u"alpha.0");
    full.mID = 256;
    for (auto& order : EveryOrderKind()) full.AddOrder(std::move(order));
    for (auto& order : EveryOrderKind()) full.mDeferredOrders.PushBack(std::move(order));
    full.mSuspendFlag.SetFlag(1.0, 3.0, "mSuspendFlag", 0, 256);
    WriteSeed(folder + "/unit_every_order", 0, SavedBytes(full));
    WriteSeed(folder + "/queue_every_order", 1, SavedBytes(full.mOrders));
    CTestUnit small;
    small.AddPath({1, 2}, 0, 3.0);
    WriteSeed(folder + "/unit_one_order", 0, SavedBytes(small));
    CTestSimpleUnit body(nullptr, {5, 6}, 1.0f);
    body.AttackPoint({7, 8}, true);
    body.mAttackGoal = std::make_unique<CPlaceRef>();
    body.mAttackGoal->SetPoint({9, 10});
    body.SetObserved(2.0);
    body.mStealthPoints = 12;
    body.AddPath({1, 2}, 0, 3.0);
    WriteSeed(folder + "/body_target_and_goal", 2, SavedBytes(body));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool seeded = [] {
        if (const char* folder = std::getenv("FUZZ_WRITE_SEEDS")) WriteSeeds(folder);
        return true;
    }();
    (void)seeded;
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t* body = data + 1;
    const uint32_t n = uint32_t(size - 1);
    switch (data[0] % 3) {
    case 0: RoundTrip<CTestUnit>(body, n, CTestUnit::ForLoading{}); break;
    case 1: RoundTrip<CTargetQueue>(body, n); break;
    default: RoundTrip<CTestSimpleUnit>(body, n, CTestSimpleUnit::ForLoading{}); break;
    }
    return 0;
}
