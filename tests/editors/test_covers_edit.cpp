// The covers editor as the designer drives it (place, pick, select by click
// and by rectangle, drag, set bonus and state, delete, through the engine's
// slots) and the covers file: its reader on hand-made bytes, and the level
// save and load that write and read it.

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "EditorsTestEnv.h"
#include "Engine/interface/LevelSave.h"
#include "ailib/CoverPoint.h"
#include "ailib/CoversFile.h"
#include "tests/support/LogFile.h"

namespace {

using namespace edtest;

std::string U32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(uint8_t(v >> (8 * i)));
    return s;
}

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

std::string Record(float bonus, uint32_t state, float x, float y) {
    return U32(Bits(bonus)) + U32(state) + U32(Bits(x)) + U32(Bits(y));
}

using testsupport::Count;
using testsupport::ReadLog;

const char kBadState[] = "Invalid cover state in\"covers\"!\nSet default - lie.\n";

// ---- the reader on bytes

TEST(CoversFile, RecordsAsTheReaderTakesThem) {
    struct Row {
        const char* name;
        std::string bytes;
        bool whole;
        std::vector<int32_t> states;  // of the covers read
        size_t badStateLines;
    };
    const std::string two = Record(1.5f, 0x101, 10, 20) + Record(2.0f, 0x7, 30, 40);
    const Row rows[] = {
        {"empty", "", false, {}, 0},
        {"count cut short", U32(1).substr(0, 3), false, {}, 0},
        {"count 0", U32(0), true, {}, 0},
        {"state words 0x101 and 0x7", U32(2) + two, true, {1, 0}, 1},
        {"count 3 with two records", U32(3) + two, false, {1, 0}, 1},
        {"a record cut short", U32(2) + two.substr(0, 30), false, {1}, 0},
        {"a huge count over one record", U32(0x7FFFFFFF) + Record(1, 2, 0, 0), false, {2}, 0},
        // No covers file of this layout: nothing is read (both were taken
        // as sound before, the first as "no covers").
        {"a negative count", U32(0xFFFFFFFF) + two, false, {}, 0},
        {"bytes after the last record", U32(1) + two, false, {}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const size_t before = Count(ReadLog("AI.log"), kBadState);
        std::vector<std::unique_ptr<CCoverPoint>> covers;
        EXPECT_EQ(ReadCoversFile(reinterpret_cast<const uint8_t*>(r.bytes.data()), r.bytes.size(), covers), r.whole);
        ASSERT_EQ(covers.size(), r.states.size());
        for (size_t i = 0; i < covers.size(); ++i) {
            EXPECT_EQ(covers[i]->mState, r.states[i]);
            EXPECT_EQ(covers[i]->mIndex, int32_t(i));
            EXPECT_EQ(covers[i]->mSaved, 1);
        }
        EXPECT_EQ(Count(ReadLog("AI.log"), kBadState) - before, r.badStateLines);
    }
    // Values keep their bits; points widen to doubles; door covers and
    // covers not marked saved are not written.
    std::vector<std::unique_ptr<CCoverPoint>> covers;
    ASSERT_TRUE(ReadCoversFile(reinterpret_cast<const uint8_t*>((U32(2) + two).data()), 36, covers));
    EXPECT_EQ(Bits(covers[0]->mValue), Bits(1.5f));
    EXPECT_EQ(covers[1]->mPoint.y, 40.0);
    covers.push_back(std::make_unique<CCoverPoint>(Point2d{5, 5}, 3.0f, 1));
    covers.back()->mSaved = 0;
    const std::string written = CoversFileBytes(covers);
    EXPECT_EQ(written, U32(2) + Record(1.5f, 1, 10, 20) + Record(2.0f, 0, 30, 40));
}

// ---- the editor through the engine

class CoversTest : public EditorsEngineTest {
protected:
    CoversTest() { startLevel = u"CoverLevel"; }
    void Started() override {
        ASSERT_EQ(engine->SetSubEditor(2, 1), 1);
        ASSERT_TRUE(Covers().IsActive());
    }
    void Place(double x, double y, float bonus, int32_t state) {
        At(x, y);
        CoverParams p{bonus, state};
        ASSERT_EQ(engine->PlaceCover(&p), 1);
    }
    std::vector<double> Xs() const {
        std::vector<double> out;
        for (const auto& c : const_cast<CoversTest*>(this)->Covers().Covers())
            out.push_back(c->mPoint.x);
        return out;
    }
    std::vector<int32_t> Selected() { return Covers().Selected(); }
    std::string CoversOnDisk() const {
        std::ifstream in(assets / "World" / "CoverLevel" / "Terrain" / "Covers", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(CoversTest, PlacingPickingSelectingMovingAndDeleting) {
    // Placing takes the record's state and bonus; nothing while inactive or
    // without a picked point.
    for (int i = 0; i < 5; ++i)
        Place(100 + 4 * i, 100, 1.0f + 0.25f * float(i), i % 3);
    ASSERT_EQ(Covers().Covers().size(), 5u);
    EXPECT_EQ(Covers().GetCurrentState(), 1);
    EXPECT_FLOAT_EQ(Covers().GetDefaultBonus(1), 2.0f);
    NoPoint();
    CoverParams p{1.0f, 0};
    engine->PlaceCover(&p);
    ASSERT_EQ(engine->SetSubEditor(2, 0), 1);
    Place(200, 200, 1.0f, 0);
    EXPECT_EQ(Covers().Covers().size(), 5u);
    ASSERT_EQ(engine->SetSubEditor(2, 1), 1);

    // The cover under the cursor shows its values.
    At(108, 100);
    ASSERT_TRUE(engine->GetCover(&p));
    EXPECT_FLOAT_EQ(p.bonus, 1.5f);
    EXPECT_EQ(p.state, 2);
    At(108, 110);
    EXPECT_FALSE(engine->GetCover(&p));

    // Shift down and up at one point: an empty rectangle selects nothing.
    Click(110, 110, kLeft | kShift);
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(Covers().GetMouseMode(), CCoversEdit::kMouseIdle);
    // A rectangle selects the covers strictly inside it.
    At(98, 98);
    Mouse(kLeft | kShift, kMove);
    Mouse(kLeft | kShift, kDown);
    At(109, 102);
    Mouse(kLeft | kShift, kMove);
    EXPECT_EQ(Covers().GetMouseMode(), CCoversEdit::kMouseRectangle);
    Mouse(kLeft | kShift, kUp);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{0, 1, 2}));

    // Down on an unselected cover beside a selection: it alone is selected
    // and moves with the pointer.
    At(116, 100);
    Mouse(0, kMove);
    Mouse(kLeft, kDown);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{4}));
    EXPECT_EQ(Covers().GetMouseMode(), CCoversEdit::kMouseMoving);
    EXPECT_EQ(Covers().Covers()[0]->mSelected, 0);
    At(118, 103);
    Mouse(kLeft, kMove);
    Mouse(kLeft, kUp);
    EXPECT_DOUBLE_EQ(Covers().Covers()[4]->mPoint.x, 118.0);
    EXPECT_DOUBLE_EQ(Covers().Covers()[4]->mPoint.y, 103.0);
    // Down on empty ground clears the selection and moves nothing.
    Click(130, 130);
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(Covers().GetMouseMode(), CCoversEdit::kMouseIdle);

    // Bonus and state reach the selected covers; states are clamped.
    Click(104, 100);
    ASSERT_EQ(Selected(), (std::vector<int32_t>{1}));
    CoverParams set{2.5f, 7};
    ASSERT_EQ(engine->SetCoverParams(&set), 1);
    EXPECT_EQ(Covers().Covers()[1]->mState, 2);
    EXPECT_FLOAT_EQ(Covers().Covers()[1]->mValue, 2.5f);
    EXPECT_EQ(Covers().GetCurrentState(), 2);
    set.state = -1;
    engine->SetCoverParams(&set);
    EXPECT_EQ(Covers().Covers()[1]->mState, 0);
    EXPECT_EQ(Covers().GetCurrentState(), 0);
    EXPECT_EQ(Covers().Covers()[0]->mState, 0);
    EXPECT_EQ(Covers().Covers()[2]->mState, 2);

    // Deleting three selected of five leaves the two others in their order.
    At(98, 98);
    Mouse(kLeft | kShift, kDown);
    At(110, 102);
    Mouse(kLeft | kShift, kMove);
    Mouse(kLeft | kShift, kUp);
    ASSERT_EQ(Selected().size(), 3u);
    engine->DeleteCover();
    EXPECT_EQ(Xs(), (std::vector<double>{112, 118}));
    EXPECT_TRUE(Selected().empty());
}

TEST_F(CoversTest, TheLevelTaskThreadsSaveAndReadItsCovers) {
    Place(100, 100, 1.5f, 1);
    Place(110, 100, 0.5f, 2);
    ASSERT_TRUE(RunTask(true, u"CoverLevel").Succeeded());
    const std::string saved = CoversOnDisk();
    EXPECT_EQ(saved, U32(2) + Record(1.5f, 1, 100, 100) + Record(0.5f, 2, 110, 100));

    // Loading reads them back, each with its index, filed in the covers tree.
    Place(120, 100, 1.0f, 0);
    ASSERT_TRUE(RunTask(false, u"CoverLevel").Succeeded());
    ASSERT_EQ(Covers().Covers().size(), 2u);
    EXPECT_EQ(Bits(Covers().Covers()[0]->mValue), Bits(1.5f));
    EXPECT_EQ(Covers().Covers()[1]->mState, 2);
    EXPECT_EQ(Covers().Covers()[1]->mIndex, 1);
    EXPECT_EQ(Covers().Covers()[0]->GetTree(), E().GetZoneTree(CCoverPoint::kItemKind));

    // A bad state word: the cover loads in state 0, written down.
    const fs::path file = assets / "World" / "CoverLevel" / "Terrain" / "Covers";
    const std::string records = Record(1.0f, 0x101, 1, 2) + Record(1.0f, 0x7, 3, 4);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << U32(2) + records;
    const size_t stateBefore = Count(ReadLog("AI.log"), kBadState);
    ASSERT_TRUE(RunTask(false, u"CoverLevel").Succeeded());
    ASSERT_EQ(Covers().Covers().size(), 2u);
    EXPECT_EQ(Covers().Covers()[0]->mState, 1);
    EXPECT_EQ(Covers().Covers()[1]->mState, 0);
    EXPECT_EQ(Count(ReadLog("AI.log"), kBadState) - stateBefore, 1u);
    // A short file is not taken in part (the next save would write it
    // short): the load is refused by its name and the covers stay.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << U32(3) + records;
    const EngineTaskResult refused = RunTask(false, u"CoverLevel");
    EXPECT_FALSE(refused.Succeeded());
    EXPECT_NE(WideToUtf8(refused.detail).find("CoverLevel\\Terrain\\Covers"), std::string::npos)
        << WideToUtf8(refused.detail);
    EXPECT_EQ(Covers().Covers().size(), 2u);

    // A save whose covers file cannot be written fails, names the file and
    // leaves the old one as it was.
    const std::string old = CoversOnDisk();
    ASSERT_EQ(engine->SetSubEditor(2, 1), 1);
    Place(130, 100, 1.0f, 0);
    CLevelSaveTransaction::sFailWrite = [](const WString& path) {
        return WideToUtf8(path).find("Terrain\\Covers") != std::string::npos;
    };
    const EngineTaskResult failed = RunTask(true, u"CoverLevel");
    CLevelSaveTransaction::sFailWrite = nullptr;
    EXPECT_FALSE(failed.Succeeded());
    EXPECT_NE(WideToUtf8(failed.detail).find("Covers"), std::string::npos) << WideToUtf8(failed.detail);
    EXPECT_EQ(CoversOnDisk(), old);
}

}  // namespace
