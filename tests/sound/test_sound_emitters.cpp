// Positioned sounds: the pool's handles and serials, recording into the
// emitter space, reclaiming finished emitters, Stop3D and the listener.

#include "tests/sound/SoundTestEnv.h"

using namespace soundtest;

namespace {

// Records positioned sounds through the manager and checks them from two sides: the pool, which
// names each emitter by a handle, and the emitter space, which finds them by box. The fixture owns
// the space and publishes it through a global before the manager starts. Time moves only when a
// test sets sNow, so whether a sound has finished is exact. The pool tests need none of this and
// run on bare pools.
class EmitterTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        WriteTable({{"near", "near.wav", "3d", "MaxDistance=\"4.0\""}, {"music", "m.wav", "streaming"}});
        WriteTone("near.wav", 1.0);
        space = std::make_unique<RendererEnvironment>();
        gRendererEnvironment = space.get();
        Start();
        // Indices follow the order of the table, so 0 is the one-second tone and 1 the streamed
        // sound; the tests below use these numbers directly.
        ASSERT_EQ(manager->GetSoundIndex(String(u"near")), 0);
    }
    void TearDown() override {
        SoundTest::TearDown();  // the manager's emitters leave the space first
        gRendererEnvironment = nullptr;
        space.reset();
    }

    std::unique_ptr<RendererEnvironment> space;
};

}  // namespace

TEST(SoundEmitterPool, HandlesCarrySlotAndSerialAndStaleOnesNameNothing) {
    // A handle is the serial shifted left by 16 bits, plus the slot: 65537 is (1 << 16) | 1. The
    // serial counts takes across the whole pool, not per slot, so the second take gives serial 2
    // in slot 2, or 131074.
    CSoundEmitterPool pool(4096);
    EXPECT_EQ(pool.GetCount(), 4096);
    EXPECT_EQ(pool.Take(), 65537u);   // slot 1, serial 1
    EXPECT_EQ(pool.Take(), 131074u);  // slot 2, serial 2
    EXPECT_NE(pool.Get(65537), nullptr);
    EXPECT_EQ(pool.Get(65537)->mKind, CSoundEmitter::kItemKind);
    for (uint32_t handle : {0u, 0x00010000u /* slot 0 */, 0x00011000u /* slot 4096 */, 0x0001FFFFu,
                            0x00020001u /* another serial */, 131075u /* a free slot */, 0xFFFFFFFFu})
        EXPECT_EQ(pool.Get(handle), nullptr) << std::hex << handle;
    EXPECT_TRUE(pool.Release(65537));
    EXPECT_EQ(pool.Get(65537), nullptr);
    EXPECT_FALSE(pool.Release(65537));
    EXPECT_EQ(pool.Take(), (3u << 16) | 1u);  // the freed slot again, with the next serial
    EXPECT_EQ(pool.GetUsed(), 2);
}

TEST(SoundEmitterPool, TheSerialWrapsToOneNeverZero) {
    CSoundEmitterPool pool(3);
    uint32_t handle = 0;
    // Each round takes and frees one emitter, using up one serial, so the last of the 65535 rounds
    // holds the highest value that fits in 16 bits.
    for (int i = 0; i < 65535; ++i) {
        handle = pool.Take();
        ASSERT_TRUE(pool.Release(handle));
    }
    EXPECT_EQ(handle >> 16, 65535u);
    handle = pool.Take();
    EXPECT_EQ(handle >> 16, 1u);
    EXPECT_NE(pool.Get(handle), nullptr);
    EXPECT_NE(pool.Take(), 0u);
    // Slot 0 is never handed out, so a pool of 3 holds two emitters, and a full pool answers with
    // handle 0.
    EXPECT_EQ(pool.Take(), 0u);  // two slots only
}

TEST_F(EmitterTest, ARecordedSoundStandsInTheSpaceWithItsOuterDistance) {
    CSndMan& m = *manager;
    space->InitIndex(Box3(Vector3(0, 0, 0), Vector3(100, 100, 50)));
    const Vector3 at(10, 20, 5);
    sNow = 250.0;
    ASSERT_EQ(m.Play3D(0, &at), 1);
    CSoundEmitter* e = m.GetEmitterPool().Get(65537);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mSoundIndex, 0);
    EXPECT_EQ(e->mStartTime, 250.0);
    EXPECT_NEAR(e->mLength, 1.0, 0.001);
    EXPECT_EQ(e->mActive, 1);
    // The box reaches MaxDistance, 4, from the position on every axis: 10 - 4 = 6, 20 - 4 = 16 and
    // 5 - 4 = 1, and likewise 14, 24 and 9 on the far side.
    EXPECT_EQ(e->mBounds.min, Vector3(6, 16, 1));
    EXPECT_EQ(e->mBounds.max, Vector3(14, 24, 9));
    EXPECT_EQ(space->GetCount(), 1);
    // This query overlaps only the corner of the box and misses the point (10, 20, 5) itself, so
    // it proves that the space files the reach and not just the position.
    const std::vector<CQuadTreeItem*> found = space->QueryBox(Box3(Vector3(13, 23, 0), Vector3(15, 25, 10)));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], e);
    EXPECT_TRUE(space->QueryBox(Box3(Vector3(30, 30, 0), Vector3(40, 40, 10))).empty());

    // Streamed sounds are recorded too, with no length.
    ASSERT_EQ(m.Play3D(1, &at), 1);
    EXPECT_EQ(m.GetEmitterPool().Get(131074)->mLength, 0.0);
    // Both ends are tried: one below the first index and one past the last.
    for (int32_t index : {-1, m.GetSoundCount()}) EXPECT_EQ(m.Play3D(index, &at), 0);
}

TEST_F(EmitterTest, WithoutAPointTheSoundStandsAtTheListener) {
    CSndMan& m = *manager;
    ASSERT_EQ(m.SetListener(Vector3(0, 0, 10), Vector3(0, 1, 10), Vector3(0, 0, 1)), 1);
    EXPECT_EQ(m.GetListenerPosition(), Vector3(0, 0, 10));
    EXPECT_EQ(m.GetListenerFace(), Vector3(0, -1, 0));  // from the second point towards the first
    ASSERT_EQ(m.Play3D(0, nullptr), 1);
    EXPECT_EQ(m.GetEmitterPool().Get(65537)->mPosition, Vector3(0, 0, 10));
}

TEST_F(EmitterTest, BeforeTheTreeIsBuiltASoundIsOnlyListedAndARebuildKeepsTheFiledOnes) {
    CSndMan& m = *manager;
    const Vector3 early(50, 50, 0), late(20, 20, 0);
    ASSERT_EQ(m.Play3D(0, &early), 1);
    EXPECT_EQ(space->GetCount(), 1);
    EXPECT_FALSE(space->IsBuilt());
    const Box3 terrain(Vector3(0, 0, 0), Vector3(100, 100, 50));
    space->InitIndex(terrain);
    ASSERT_EQ(m.Play3D(0, &late), 1);
    EXPECT_EQ(space->GetCount(), 2);
    const Box3 all(Vector3(0, 0, -10), Vector3(100, 100, 10));
    // The query box covers both positions, yet only the sound recorded after InitIndex is found.
    // The early one counts towards GetCount but was never filed in the tree.
    ASSERT_EQ(space->QueryBox(all).size(), 1u);
    EXPECT_EQ(space->QueryBox(all)[0]->mPosition, late);
    space->InitIndex(terrain);  // the next level load
    // Rebuilding files the late sound again and still does not pick up the early one.
    EXPECT_EQ(space->QueryBox(all).size(), 1u);
}

TEST_F(EmitterTest, StopSetsTheLengthToZeroAndOnlyValidHandlesStop) {
    CSndMan& m = *manager;
    const Vector3 at(1, 1, 1);
    ASSERT_EQ(m.Play3D(0, &at), 1);
    CSoundEmitter* e = m.GetEmitterPool().Get(65537);
    // Half a second into a one-second sound it is not over yet.
    e->UpdateFinished(100.5);
    EXPECT_EQ(e->mFinished, 0);
    // Besides the two extremes, 131073 is the right slot with the wrong serial, and 65538 is the
    // right serial with an unused slot.
    for (uint32_t handle : {0u, 0xFFFFFFFFu, 131073u, 65538u}) EXPECT_EQ(m.Stop3D(handle), 0);
    EXPECT_EQ(m.Stop3D(65537), 1);
    EXPECT_EQ(e->mLength, 0.0);
    // With a length of zero, any time past the start counts as finished. Stopping does not release
    // the emitter; its handle and its place in the space remain.
    e->UpdateFinished(100.000001);
    EXPECT_EQ(e->mFinished, 1);
    EXPECT_EQ(m.GetEmitterPool().Get(65537), e);  // it stays
    EXPECT_EQ(space->GetCount(), 1);
}

TEST_F(EmitterTest, AFullPoolReclaimsFinishedEmittersSoRecordingGoesOn) {
    CSndMan& m = *manager;
    space->InitIndex(Box3(Vector3(0, 0, 0), Vector3(100, 100, 50)));
    const Vector3 at(10, 10, 0);
    // 4095 is the full pool, 4096 slots less the unused slot 0.
    for (int i = 0; i < 4095; ++i) ASSERT_EQ(m.Play3D(0, &at), 1) << i;
    EXPECT_EQ(m.GetEmitterPool().GetUsed(), 4095);
    EXPECT_EQ(m.Play3D(0, &at), 0);  // every sound still plays (1 s from 100)
    EXPECT_EQ(space->GetCount(), 4095);
    sNow = 100.5;
    ASSERT_EQ(m.Stop3D((3u << 16) | 3u), 1);  // the third one stopped: finished now
    EXPECT_EQ(m.Play3D(0, &at), 1);
    // One emitter left and one came in, so the count is unchanged. The old handle is stale even if
    // its slot was reused, because the serial moved on.
    EXPECT_EQ(space->GetCount(), 4095);
    EXPECT_EQ(m.GetEmitterPool().Get((3u << 16) | 3u), nullptr);
    sNow = 101.5;  // all but the newest are over
    EXPECT_EQ(m.Play3D(0, &at), 1);
    // The pool was full again, so this call reclaimed every finished emitter at once, not just
    // one. Those started at 100 ended at 101; what remains is the sound started at 100.5 and the
    // one just recorded.
    EXPECT_EQ(m.GetEmitterPool().GetUsed(), 2);
    EXPECT_EQ(space->GetCount(), 2);
    EXPECT_EQ(space->QueryBox(Box3(Vector3(9, 9, -1), Vector3(11, 11, 1))).size(), 2u);
}
