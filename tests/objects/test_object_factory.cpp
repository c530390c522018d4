// The object factory: creators by type id, the object chunk and the unit
// chunks byte for byte, round trips, and damaged input.

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/core/ByteOrder.h"
#include "Engine/objects/ObjectFactory.h"
#include "Engine/objects/SimpleObject.h"
#include "objects/ObjectTestEnv.h"

using objtest::BoxMesh;

namespace {

// A decal stand-in: the chunk reader must not keep it.
struct RoadStub : CWorldObject {
    // Raised by the constructor and lowered by the destructor, it shows whether a stub made inside
    // the chunk reader was freed. The count is shared by all tests of the program, so a test has
    // to leave it at 0.
    static inline int alive = 0;
    RoadStub() {
        mTypeId = kObjectRoad;
        ++alive;
    }
    ~RoadStub() override { --alive; }
    void Render() override {}
    HRESULT OnCreate() override { return S_OK; }
    HRESULT OnDestroy() override { return S_OK; }
    // Has the form Register takes for a creator. The caller owns the object.
    static CWorldObject* Make() { return new RoadStub; }
};

// Copies the whole buffer whatever the read position, so the bytes outlive the file.
std::vector<uint8_t> Bytes(MemFile& f) { return std::vector<uint8_t>(f.GetData(), f.GetData() + f.GetSize()); }

void Fill(MemFile& f, const std::vector<uint8_t>& bytes) {
    f.Open(String(u"mem"), kFileReadWrite);
    // data() of an empty vector may be null, so nothing is written then and the file stays open
    // with size 0, the case of a cut at 0.
    if (!bytes.empty())
        f.Write(bytes.data(), uint32_t(bytes.size()));
    // Writing leaves the position at the end; the readers start from wherever it stands.
    f.Seek(0, kSeekSet);
}

// Null entries are allowed, as one of the saved lists has one. Destroy goes before delete, and the
// list is emptied so that no dangling pointers stay behind.
void FreeAll(std::vector<CWorldObject*>& objects) {
    for (CWorldObject* o : objects) {
        if (!o)
            continue;
        o->Destroy();
        delete o;
    }
    objects.clear();
}

// The models are not freed here: a unit or squad frees those handed to it by SetObject or
// AddMember. The round trip test checks this through the object count of the tree.
void FreeAll(std::vector<CEditorUnit*>& units, std::vector<CEditorSquad*>& squads) {
    for (auto* u : units) delete u;
    for (auto* s : squads) delete s;
    units.clear();
    squads.clear();
}

class Factory : public objtest::ObjectTest {
protected:
    void SetUp() override {
        objtest::ObjectTest::SetUp();
        if (IsSkipped())
            return;
        AddMesh("ab", BoxMesh({-1, 0, -1}, {1, 1, 1}));
        AddMesh("tank", BoxMesh({-2, 0, -3}, {2, 2, 3}));
        Start();
        // This is the one creator each test starts with. A record of another kind has no creator
        // unless the test registers one.
        ASSERT_EQ(factory.Register(String(u"SimpleObject"), CSimpleObject::CreateInstance), S_OK);
    }
    CWorldObject* Simple(const char16_t* id, Vector3 at) {
        CWorldObject* o = CSimpleObject::CreateInstance();
        // An EXPECT, because ASSERT can only be used in functions that return void. The caller
        // owns the object until it passes it on.
        EXPECT_EQ(o->Create(device.get(), String(id), at, Quaternion()), S_OK);
        return o;
    }
    // Sets a few fields to values that differ from their neighbours, so that swapped or shifted
    // fields are noticed. Type string 2 stays empty, and percentages 0 to 3 keep their default of
    // 100.
    EditorUnitInfo Info(int32_t kind, const WString& name, const WString& type) {
        EditorUnitInfo info;
        info.kind = kind;
        info.side = 1;
        info.percentages[4] = 55;
        info.setting = 7;
        info.values[2] = 2.5f;
        SetUnitText(info.name, name);
        SetUnitText(info.typeString1, type);
        SetUnitText(info.typeString3, type + u"_3");
        return info;
    }
    // Two placed units (one without model, not written) and two squads (one empty).
    std::vector<uint8_t> UnitChunks() {
        // The second unit never gets an object, which is what keeps it out of the file. The empty
        // squad, on the other hand, is written.
        std::vector<CEditorUnit*> units{new CEditorUnit(Info(1, u"Bravo one", u"battle_tank")), new CEditorUnit(Info(1, u"", u""))};
        units[0]->SetObject(Simple(u"tank", Vector3(10, 20, 0)));
        std::vector<CEditorSquad*> squads{new CEditorSquad(Info(8, u"First", u"rifles")), new CEditorSquad(Info(8, u"", u"empty"))};
        squads[0]->AddMember(Simple(u"ab", Vector3(1, 1, 0)));
        squads[0]->AddMember(Simple(u"ab", Vector3(2, 2, 0)));
        MemFile f;
        f.Open(String(u"mem"), kFileReadWrite);
        EXPECT_EQ(factory.SaveUnits(f, units, squads), S_OK);
        // From here on only the bytes exist, so whatever a test finds after loading was made by
        // the loader.
        FreeAll(units, squads);
        return Bytes(f);
    }
    CObjectFactory factory;
};

}  // namespace

TEST_F(Factory, RegisterRefusesATakenIdCreateKnowsOnlyRegisteredKinds) {
    // The refused creator must not replace the first: the Create below still gives a simple
    // object. Creators are registered under a name but asked for by number.
    EXPECT_EQ(factory.Register(String(u"SimpleObject"), RoadStub::Make), E_FAIL);
    std::unique_ptr<CWorldObject> o(factory.Create(kObjectSimple));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetTypeId(), uint32_t(kObjectSimple));
    EXPECT_EQ(factory.Create(kObjectTree), nullptr);
}

TEST_F(Factory, ObjectChunkBytes) {
    MemFile f;
    f.Open(String(u"mem"), kFileReadWrite);
    // An empty list still writes its chunk size, four zero bytes.
    EXPECT_EQ(factory.SaveObjects(f, {}, 0), S_OK);
    EXPECT_EQ(Bytes(f), (std::vector<uint8_t>{0, 0, 0, 0}));

    std::vector<CWorldObject*> list{Simple(u"ab", Vector3(1, 2, 3)), nullptr};
    // Flag 0 writes 16 bytes more per record than flag 1. The null entry of the list leaves no
    // trace in either.
    for (int flag : {0, 1}) {
        MemFile g;
        g.Open(String(u"mem"), kFileReadWrite);
        factory.SaveObjects(g, list, flag);
        const std::vector<uint8_t> b = Bytes(g);
        const uint32_t record = flag == 0 ? 56 : 40;
        ASSERT_EQ(b.size(), 8u + record);
        // The chunk size counts the record's size word but not itself: 4 + 56 = 60 in a file of 64
        // bytes for flag 0. The record size includes the type id, which comes first.
        EXPECT_EQ(LoadLE32(b.data()), 4 + record);
        EXPECT_EQ(LoadLE32(b.data() + 4), record);
        EXPECT_EQ(LoadLE32(b.data() + 8), uint32_t(kObjectSimple));
    }
    FreeAll(list);
}

TEST_F(Factory, ObjectChunkRoundTripSkipsUnknownKindsAndDropsDecals) {
    // With a creator registered, the road record is really read and its object then dropped. The
    // record added below has no creator and is passed over by its size alone.
    ASSERT_EQ(factory.Register(String(u"Road"), RoadStub::Make), S_OK);
    std::vector<CWorldObject*> list{Simple(u"ab", Vector3(1, 2, 3)), RoadStub::Make(), Simple(u"tank", Vector3(4, 5, 6))};
    list[1]->Create(device.get(), String(u"road1"), Vector3(), Quaternion());
    // A record of a kind without creator between them.
    MemFile f;
    f.Open(String(u"mem"), kFileReadWrite);
    factory.SaveObjects(f, list, 0);
    std::vector<uint8_t> b = Bytes(f);
    // The leading 12 is the record size: 4 bytes of type id and 8 bytes of content.
    const std::vector<uint8_t> gaia{12, 0, 0, 0, 0xAA, 0x7E, 0x7E, 0xAA, 1, 2, 3, 4, 5, 6, 7, 8};
    // Offset 4 is just past the chunk size, so this becomes the first record and the reader has to
    // get beyond it to find any other.
    b.insert(b.begin() + 4, gaia.begin(), gaia.end());
    // The chunk size has to grow by the 16 inserted bytes, or the chunk would end before its last
    // record does.
    StoreLE32(b.data(), uint32_t(b.size() - 4));
    FreeAll(list);
    // Starting from 0, the count after loading speaks only of stubs the reader made.
    ASSERT_EQ(RoadStub::alive, 0);

    MemFile in;
    Fill(in, b);
    std::vector<CWorldObject*> loaded;
    EXPECT_EQ(factory.LoadObjects(in, loaded), S_OK);
    EXPECT_EQ(in.Tell(), in.GetSize());
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0]->GetName(), String(u"ab"));
    EXPECT_EQ(loaded[1]->GetPosition(), Vector3(4, 5, 6));
    EXPECT_EQ(RoadStub::alive, 0);  // read, then freed
    FreeAll(loaded);
}

TEST_F(Factory, DefaultUnitRecordIs64Bytes) {
    MemFile f;
    f.Open(String(u"mem"), kFileReadWrite);
    EXPECT_TRUE(CObjectFactory::WriteUnitRecord(f, EditorUnitInfo()));
    const std::vector<uint8_t> b = Bytes(f);
    // 4 bytes of record size, 48 bytes of numbers and four empty texts of one length word each: 4
    // + 48 + 16 = 68. The stored size leaves out its own word.
    ASSERT_EQ(b.size(), 68u);
    EXPECT_EQ(LoadLE32(b.data()), 64u);
    EXPECT_EQ(LoadLE32(b.data() + 4), 8u);     // kind
    EXPECT_EQ(LoadLE32(b.data() + 24), 0u);    // setting before percentage 5
    EXPECT_EQ(LoadLE32(b.data() + 28), 100u);  // percentage 5
}

TEST_F(Factory, UnitFieldOrderOnFile) {
    EditorUnitInfo info = Info(1, u"Nm", u"T");
    // Sets the first percentage apart from the three after it, which are all 100.
    info.percentages[0] = 11;
    MemFile f;
    f.Open(String(u"mem"), kFileReadWrite);
    CObjectFactory::WriteUnitRecord(f, info);
    const std::vector<uint8_t> b = Bytes(f);
    // The order is kind, percentages 0 to 3, setting, percentage 4, side.
    const uint32_t expect[] = {1, 11, 100, 100, 100, 7, 55, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(LoadLE32(b.data() + 4 + 4 * i), expect[i]) << i;
    // Texts: type string 3 ("T_3"), 2 (empty), 1 ("T"), name ("Nm").
    EXPECT_EQ(LoadLE32(b.data() + 52), 6u);
    // Each text is its length in bytes, then two bytes per character with no terminator. "T_3" has
    // its length at 52 and its characters at 56 to 61, so the next length is at 62, the one after
    // at 66, and "Nm" starts at 72 and ends at 80.
    EXPECT_EQ(LoadLE32(b.data() + 62), 0u);
    EXPECT_EQ(LoadLE32(b.data() + 66), 2u);
    EXPECT_EQ(LoadLE32(b.data() + 72), 4u);
    EXPECT_EQ(b.size(), 80u);
}

TEST_F(Factory, UnitChunksRoundTripWithNamesAndAnEmptySquad) {
    const std::vector<uint8_t> bytes = UnitChunks();
    MemFile in;
    Fill(in, bytes);
    std::vector<CEditorUnit*> units;
    std::vector<CEditorSquad*> squads;
    ASSERT_EQ(factory.LoadUnits(in, units, squads), S_OK);
    ASSERT_EQ(units.size(), 1u);  // the unit without model was not written
    EXPECT_EQ(UnitText(units[0]->mInfo.name), u"Bravo one");
    EXPECT_EQ(UnitText(units[0]->mInfo.typeString3), u"battle_tank_3");
    EXPECT_EQ(units[0]->mInfo.setting, 7);
    EXPECT_EQ(units[0]->mInfo.percentages[4], 55);
    EXPECT_FLOAT_EQ(units[0]->mInfo.values[2], 2.5f);
    ASSERT_NE(units[0]->GetObject(), nullptr);
    EXPECT_EQ(units[0]->GetObject()->GetPosition(), Vector3(10, 20, 0));
    ASSERT_EQ(squads.size(), 2u);
    EXPECT_EQ(squads[0]->GetMembers().size(), 2u);
    EXPECT_TRUE(squads[1]->GetMembers().empty());
    EXPECT_EQ(UnitText(squads[1]->mInfo.typeString1), u"empty");
    // Saved again: the same bytes.
    MemFile again;
    again.Open(String(u"mem"), kFileReadWrite);
    factory.SaveUnits(again, units, squads);
    // Comparing whole files also covers the fields and squad members not checked one by one above.
    EXPECT_EQ(Bytes(again), bytes);
    FreeAll(units, squads);
    EXPECT_EQ(tree.GetObjectCount(), 0);  // freed models left the tree
}

TEST_F(Factory, EachUnitRecordStartsFromTheDefaults) {
    // A full record, then one that stops after its kind: the second must not
    // inherit the first's texts or numbers.
    MemFile f;
    f.Open(String(u"mem"), kFileReadWrite);
    CObjectFactory::WriteUnitRecord(f, Info(1, u"Full", u"type"));
    // A complete record by its own size of 4: it holds the kind, 1, and nothing else.
    const uint8_t shortRecord[] = {4, 0, 0, 0, 1, 0, 0, 0};
    f.Write(shortRecord, sizeof shortRecord);
    f.Seek(0, kSeekSet);
    // Both records are read into the same variable on purpose, so that anything left from the
    // first would be seen after the second.
    EditorUnitInfo r;
    ASSERT_TRUE(CObjectFactory::ReadUnitRecord(f, r, f.GetSize()));
    EXPECT_EQ(UnitText(r.name), u"Full");
    // The last argument is the number of bytes left in the file, so it shrinks by what the first
    // record took.
    ASSERT_TRUE(CObjectFactory::ReadUnitRecord(f, r, f.GetSize() - f.Tell()));
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.side, 0);
    EXPECT_EQ(r.setting, 0);
    EXPECT_EQ(UnitText(r.name), u"");
    EXPECT_EQ(UnitText(r.typeString1), u"");
}

TEST_F(Factory, LongAndOddTextsAreCutToTheirField) {
    struct Case {
        // The text length as written in the file, in bytes; units is the number of characters that
        // must be kept.
        uint32_t bytes;
        size_t units;
    };
    // The field ends with a zero at index 259, so 259 characters fit. 518 bytes fill it exactly,
    // 520 are one character too many, and 7 bytes make three whole characters and a half one that
    // is dropped.
    for (const Case c : {Case{518, 259}, Case{520, 259}, Case{2000, 259}, Case{7, 3}}) {
        // Record size, numbers, length of the first text, the text itself, then zero lengths for
        // the three other texts.
        std::vector<uint8_t> rec(4 + 48 + 4 + c.bytes + 4 * 3, 0);
        StoreLE32(rec.data(), uint32_t(rec.size() - 4));
        StoreLE32(rec.data() + 4, 1);
        StoreLE32(rec.data() + 52, c.bytes);
        // Low byte first, so each pair of bytes is one 'x'.
        for (uint32_t i = 0; i < c.bytes; ++i) rec[56 + i] = (i % 2) ? 0 : 'x';
        MemFile f;
        Fill(f, rec);
        EditorUnitInfo r;
        ASSERT_TRUE(CObjectFactory::ReadUnitRecord(f, r, f.GetSize())) << c.bytes;
        EXPECT_EQ(UnitText(r.typeString3).size(), c.units) << c.bytes;
        EXPECT_EQ(r.typeString3[259], 0);
        // The reader has to pass the whole text, not just the part it keeps. Otherwise it would
        // take the following lengths from the middle of the text.
        EXPECT_EQ(f.Tell(), f.GetSize());
    }
}

TEST_F(Factory, DamagedChunksFailCleanly) {
    const std::vector<uint8_t> units = UnitChunks();
    // Every truncation: never more than the whole, never a crash, and a
    // short chunk is an error.
    for (size_t cut = 0; cut < units.size(); ++cut) {
        MemFile f;
        Fill(f, std::vector<uint8_t>(units.begin(), units.begin() + cut));
        std::vector<CEditorUnit*> u;
        std::vector<CEditorSquad*> s;
        EXPECT_NE(factory.LoadUnits(f, u, s), S_OK) << cut;
        // The whole file holds one unit and two squads. What was read before the error may remain
        // in the lists, and the caller frees it.
        EXPECT_LE(u.size(), 1u);
        EXPECT_LE(s.size(), 2u);
        FreeAll(u, s);
    }
    std::vector<CWorldObject*> list{Simple(u"ab", Vector3(1, 2, 3)), Simple(u"tank", Vector3(4, 5, 6))};
    MemFile g;
    g.Open(String(u"mem"), kFileReadWrite);
    factory.SaveObjects(g, list, 0);
    FreeAll(list);
    const std::vector<uint8_t> objects = Bytes(g);
    // Cuts 0 to 3 do not even leave a whole chunk size. The full length is left out, since it
    // would load.
    for (size_t cut = 0; cut < objects.size(); ++cut) {
        MemFile f;
        Fill(f, std::vector<uint8_t>(objects.begin(), objects.begin() + cut));
        std::vector<CWorldObject*> loaded;
        EXPECT_EQ(factory.LoadObjects(f, loaded), E_FAIL) << cut;
        FreeAll(loaded);
    }
    // Hostile sizes and counts.
    struct Damage {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // The first squad record follows the size word of chunk 2. Past that word, the record's own
    // size word and its content lies the member count.
    const size_t squadCount = [&] {
        // Chunk 1 size, then chunk 2 starts; its first record's size gives the count's place.
        const size_t chunk2 = 4 + LoadLE32(units.data());
        return chunk2 + 4 + 4 + LoadLE32(units.data() + chunk2 + 4);
    }();
    // The values are picked for arithmetic at the edge of 32 bits: 0xFFFFFFF0 + 16 and 0x40000000
    // * 4 both wrap to 0. A record of 2 bytes cannot hold its kind, which takes 4.
    for (const Damage d : {Damage{"chunk 1 size", 0, 0xFFFFFFF0u}, Damage{"first record size", 4, 0x7FFFFFFFu},
                           Damage{"record below its header", 4, 2}, Damage{"member count", squadCount, 0x40000000u}}) {
        // A new copy for each row, so that exactly one word is wrong at a time.
        std::vector<uint8_t> bad = units;
        StoreLE32(bad.data() + d.offset, d.value);
        MemFile f;
        Fill(f, bad);
        std::vector<CEditorUnit*> u;
        std::vector<CEditorSquad*> s;
        EXPECT_EQ(factory.LoadUnits(f, u, s), E_FAIL) << d.what;
        FreeAll(u, s);
    }
    std::vector<uint8_t> bad = objects;
    StoreLE32(bad.data() + 4, 3);  // an object record smaller than its type id
    MemFile f;
    Fill(f, bad);
    std::vector<CWorldObject*> loaded;
    EXPECT_EQ(factory.LoadObjects(f, loaded), E_FAIL);
    // The position is at the end of the chunk even though loading failed.
    EXPECT_EQ(f.Tell(), f.GetSize());
    FreeAll(loaded);
}
