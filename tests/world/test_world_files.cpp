// Objects files, the world state block, the clipboard and its XML file, and
// the script-globals dump.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/CmdManager.h"
#include "Engine/objects/SimpleObject.h"
#include "tests/support/LogFile.h"
#include "world/WorldTestEnv.h"

namespace fs = std::filesystem;

namespace {

// Drives the saving and loading of world data through console commands and direct calls, then
// checks the written files, the object lists and the log. The fixture builds a world with two box
// meshes; Place adds objects to it, Run passes a line to the command manager, and NewLog returns
// only the log text written since SetUp ended. The tests lean on each other's formats: the state
// block measured first is also part of the level file that a later test assembles by hand. Decal
// stands for a world object that is not a simple object, so its rendering and device hooks do
// nothing.
struct Decal : CWorldObject {
    Decal() { mTypeId = kObjectRoad; }
    void Render() override {}
    HRESULT OnCreate() override { return S_OK; }
    HRESULT OnDestroy() override { return S_OK; }
};

// Binary mode keeps zero bytes and line ends as they are on disk, which the exact comparisons rely
// on. A file that cannot be opened gives an empty string rather than an error.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

using testsupport::kMainLog;
using testsupport::ReadLog;

class Files : public worldtest::WorldTest {
protected:
    void SetUp() override {
        worldtest::WorldTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the code
        // below would go on with a half-prepared fixture.
        if (IsSkipped())
            return;
        AddMesh("box", objtest::BoxMesh({-1, 0, -1}, {1, 1, 1}));
        AddMesh("crate", objtest::BoxMesh({-1, 0, -1}, {1, 1, 1}));
        fs::create_directories(root / "Assets" / "Terrain");
        StartAll();
        world = std::make_unique<CWorld>();
        console = CCmdManager::Instance();
        logStart = ReadLog(kMainLog).size();
    }
    // The factor is pi / 180, so 90 degrees becomes about 1.5708 radians around the z axis. The
    // check is an EXPECT because the fatal ASSERT forms need a function that returns void; after a
    // failure the object is still added.
    CWorldObject* Place(const char16_t* id, Vector3 at, float degrees = 0.0f) {
        CWorldObject* o = CSimpleObject::CreateInstance();
        EXPECT_EQ(o->Create(device.get(), String(id), at,
                            Quaternion::FromAxisAngle(Vector3::UnitZ, degrees * 0.017453292f)),
                  S_OK);
        world->AddObject(o);
        return o;
    }
    void Run(const char16_t* line) { console->ExecuteLine(line, false); }
    // logStart must not lie past the end of the log: if the log were shortened during a test,
    // substr would throw.
    std::string NewLog() const { return ReadLog(kMainLog).substr(logStart); }
    fs::path Assets() const { return root / "Assets"; }
    CCmdManager* console = nullptr;
    size_t logStart = 0;
};

}  // namespace

TEST_F(Files, StateBlockIs104BytesAndLoadingItAppliesNothing) {
    MemFile f;
    f.Open(String(u"state"), kFileReadWrite);
    ASSERT_EQ(world->SaveState(f), S_OK);
    ASSERT_EQ(f.GetSize(), 104u);
    const uint8_t* b = f.GetData();
    EXPECT_EQ(LoadLE32(b + 48), 1941u);
    EXPECT_EQ(LoadLE32(b + 52), 6u);
    EXPECT_EQ(LoadLE32(b + 56), 22u);
    EXPECT_EQ(LoadLE32(b + 60), 10u);
    EXPECT_EQ(LoadLE64(b + 68), 0x402E000000000000ull);  // 15.0
    EXPECT_EQ(LoadLE32(b + 100), 0x3F800000u);            // the rotation's w
    // The double at 68 ends at byte 75 and the float starts at 100, which leaves these 24 bytes,
    // all zero for a fresh world.
    for (int i = 76; i < 100; ++i) EXPECT_EQ(b[i], 0) << i;
    // Another date changes nothing; a short block is refused.
    std::vector<uint8_t> other(f.GetData(), f.GetData() + 104);
    // 1941 is 0x0795, stored low byte first, so byte 48 goes from 0x95 to 0x99 and the block now
    // says 1945. The year check below would notice if loading applied it.
    other[48] = 0x99;
    MemFile g;
    g.Open(String(u"state"), kFileReadWrite);
    g.Write(other.data(), 104);
    // Writing leaves the position at the end, so the block must be rewound before it is read. The
    // later seek to 50 leaves only 54 of the 104 bytes.
    g.Seek(0, kSeekSet);
    EXPECT_EQ(world->LoadState(g), S_OK);
    EXPECT_EQ(world->mClock.mYear, 1941);
    EXPECT_EQ(world->IsCreated(), 0);
    g.Seek(50, kSeekSet);
    EXPECT_EQ(world->LoadState(g), E_FAIL);
}

TEST_F(Files, ObjectsFilesRoundTripMergeAndKeepTheDecals) {
    Run(u"obj.save");
    EXPECT_EQ(ReadFile(Assets() / "Terrain" / "objects.dat"), std::string(4, '\0'));
    CWorldObject* a = Place(u"box", Vector3(1, 2, 3), 30);
    Place(u"crate", Vector3(4, 5, 6));
    auto* decal = new Decal;
    decal->Create(device.get(), String(u"road"), Vector3(), Quaternion());
    world->AddObject(decal);
    // Both lists now refer to an object that the load is about to replace, so they have to come
    // out empty or they would keep stale pointers.
    world->GetSelection().Add(a);
    world->GetClipboard().Add(a);
    Run(u"obj.save");
    Run(u"obj.load");
    // The decal stays; the two objects are replaced by the file's.
    ASSERT_EQ(world->GetObjects().size(), 3u);
    // The decal was added third and is now first: the load drops the simple objects, then appends
    // the file's objects behind whatever stayed.
    EXPECT_EQ(world->GetObjects()[0], decal);
    EXPECT_EQ(world->GetObjects()[1]->GetName(), String(u"box"));
    EXPECT_EQ(world->GetObjects()[2]->GetPosition(), Vector3(4, 5, 6));
    EXPECT_TRUE(world->GetSelection().IsEmpty());
    EXPECT_TRUE(world->GetClipboard().IsEmpty());
    EXPECT_NE(NewLog().find("Load Objects From File - ..\\Assets\\Terrain\\objects.dat \nLoad Objects: OK\n"),
              std::string::npos);
    // Merging a level objects file: its header, then the chunk, appended.
    MemFile level;
    level.Open(String(u"objects"), kFileReadWrite);
    // The level file is 12 header bytes, the 104-byte state block, 8 more bytes and then the
    // objects, which therefore start at offset 124. All words are little-endian.
    uint8_t words[12];
    StoreLE32(words, 0x40B0CFC7u), StoreLE32(words + 4, 1), StoreLE32(words + 8, 0x4C6EE17Eu);
    level.Write(words, 12);
    world->SaveState(level);
    StoreLE32(words, 0xAE1EA6EFu), StoreLE32(words + 4, 2);
    level.Write(words, 8);
    world->SaveObjects(level);
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the merge opens it.
    std::ofstream(Assets() / "merge.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(level.GetData()), level.GetSize());
    Run(u"obj.mergefile merge.dat");
    // Three objects plus the two in the chunk: a merge removes nothing, and the decal was not
    // written by SaveObjects.
    EXPECT_EQ(world->GetObjects().size(), 5u);
    EXPECT_EQ(world->GetObjects()[3]->GetName(), String(u"box"));
    // A file without the header words is refused and says so.
    Run(u"obj.mergefile Terrain\\objects.dat");
    EXPECT_EQ(world->GetObjects().size(), 5u);
    EXPECT_NE(NewLog().find("Merge Objects: failed"), std::string::npos);
    // The world must let go of the decal before it is deleted, or its object list would hold a
    // dangling pointer.
    world->RemoveObject(decal);
    delete decal;
}

TEST_F(Files, NamesAreRefusedOutsideTheirFolders) {
    Place(u"box", Vector3(1, 2, 3));
    const size_t before = NewLog().size();
    Run(u"obj.loadfile    ");  // blanks: nothing, not even a log line
    EXPECT_EQ(NewLog().size(), before);
    for (const char16_t* line : {u"obj.savefile ..\\evil.dat", u"obj.savefile a/b.dat", u"obj.savefile c:x.dat",
                                 u"obj.loadfile ..\\..\\x", u"lua.savefile ../x.txt"})
        Run(line);
    EXPECT_FALSE(fs::exists(root / "evil.dat"));
    EXPECT_FALSE(fs::exists(Assets() / "a"));
    EXPECT_EQ(world->GetObjects().size(), 1u);
    EXPECT_NE(NewLog().find("is not a plain file name"), std::string::npos);
    // Merging accepts a path below Assets, such as the Terrain one used earlier, so it has its own
    // check and its own message. Two steps up leave that folder.
    Run(u"obj.mergefile ..\\..\\Work\\marvolen.log");
    EXPECT_NE(NewLog().find("Refused path"), std::string::npos);
    Run(u"obj.savefile mine.dat");
    EXPECT_TRUE(fs::exists(Assets() / "Terrain" / "mine.dat"));
}

TEST_F(Files, ClipboardLinesAndPastes) {
    CWorldObject* a = Place(u"box", Vector3(105, 210, 2), 90);
    CWorldObject* b = Place(u"crate", Vector3(95, 190, 0));
    world->GetSelection().Add(a);
    world->GetSelection().Add(b);
    Run(u"obj.copytofile my:stamp");
    // The colon in the given name becomes an underscore in the file name.
    const std::string text = ReadFile(Assets() / "Temp" / "Stamp" / "my_stamp.xml");
    // Positions are stored relative to the middle of the selection: x (105 + 95) / 2 = 100 and y
    // (210 + 190) / 2 = 200, so the box is at 5, 10. Its height of 2 is not made relative to the
    // other object.
    EXPECT_NE(text.find("\t<SIMPLEOBJECT id=\"box\" x=\"5.000000\" y=\"10.000000\" z=\"2.000000\" "
                        "rotation=\"90.000000\" />\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.rfind("<OBJECTS>\n", 0), 0u);
    // The closing tag and its newline are 11 characters. On a shorter text the subtraction wraps
    // around and substr throws.
    EXPECT_EQ(text.substr(text.size() - 11), "</OBJECTS>\n");
    world->GetSelection().Clear();
    Run(u"obj.pastefromfileto my:stamp 1000 2000");
    ASSERT_EQ(world->GetObjects().size(), 4u);
    // The order of the pasted objects is not fixed by this test, so the box is looked up by name.
    const CWorldObject* box = world->GetObjects()[2]->GetName() == String(u"box") ? world->GetObjects()[2]
                                                                                   : world->GetObjects()[3];
    EXPECT_NEAR(box->GetPosition().x, 1005.0f, 1e-3f);
    EXPECT_NEAR(box->GetPosition().y, 2010.0f, 1e-3f);
    EXPECT_NEAR(box->GetPosition().z, 2.0f, 1e-3f);
    EXPECT_NEAR(ObjectAngle(*box), 90.0f, 1e-3f);
    EXPECT_EQ(world->GetGroups().size(), 1u);
    for (const char16_t* bad : {u"obj.pastefromfileto my:stamp", u"obj.pastefromfileto my:stamp 5"})
        Run(bad);
    EXPECT_NE(NewLog().find("[PasteObjectsFromFileTo] Parameters must be: <filename> <x> <y>"), std::string::npos);
    EXPECT_EQ(world->GetObjects().size(), 4u);
}

TEST_F(Files, QuotesRoundTripAndOnlySimpleObjectsPaste) {
    // A model id with a quote and an ampersand (the alias map allows them).
    AddMesh("odd", objtest::BoxMesh({-1, 0, -1}, {1, 1, 1}));
    CWorldObject* o = CSimpleObject::CreateInstance();
    ASSERT_EQ(o->Create(device.get(), String(u"odd\"&<x>"), Vector3(7, 7, 0), Quaternion()), S_OK);
    world->AddObject(o);
    world->GetSelection().Add(o);
    Run(u"obj.copytofile quoted");
    const std::string text = ReadFile(Assets() / "Temp" / "Stamp" / "quoted.xml");
    EXPECT_NE(text.find("id=\"odd&quot;&amp;&lt;x&gt;\""), std::string::npos) << text;
    world->GetSelection().Clear();
    Run(u"obj.pastefromfileto quoted 0 0");
    ASSERT_EQ(world->GetObjects().size(), 2u);
    EXPECT_EQ(world->GetObjects()[1]->GetName(), String(u"odd\"&<x>"));
    // A tree element is not pasted.
    fs::create_directories(Assets() / "Temp" / "Stamp");
    // Neither element may add an object, so the count stays at 2.
    std::ofstream(Assets() / "Temp" / "Stamp" / "trees.xml")
        << "<OBJECTS>\n\t<TREE id=\"oak\" x=\"1\" y=\"2\" z=\"0\" rotation=\"0\" />\n\t<SIMPLEOBJECT id=\"\" />\n"
           "</OBJECTS>\n";
    Run(u"obj.pastefromfileto trees 0 0");
    EXPECT_EQ(world->GetObjects().size(), 2u);
    EXPECT_NE(NewLog().find("[PasteObjectsFromFileTo] Can't create object \"oak\""), std::string::npos);
    Run(u"obj.pastefromfileto missing 0 0");
    EXPECT_NE(NewLog().find("[PasteObjectsFromFileTo] Can't load XML-file \"missing\""), std::string::npos);
}

TEST_F(Files, CopyAndPasteMakeGroupsOfCopies) {
    CWorldObject* a = Place(u"box", Vector3(10, 10, 3));
    CWorldObject* b = Place(u"crate", Vector3(20, 10, 0));
    Run(u"obj.copy");  // nothing selected: the clipboard stays empty
    EXPECT_TRUE(world->GetClipboard().IsEmpty());
    world->GetSelection().Add(a);
    world->GetSelection().Add(b);
    Run(u"obj.copyfrompivot");
    // Passing null starts the walk through the selection. Which object comes first is left open,
    // so the checks below work for either.
    const CWorldObject* first = world->GetSelection().GetNext(nullptr);
    EXPECT_EQ(world->GetClipboardPivot(), first->GetPosition());
    // One coordinate, or words in place of numbers, must paste nothing.
    Run(u"obj.pasteto 100");
    Run(u"obj.pasteto ten twenty");
    EXPECT_EQ(world->GetObjects().size(), 2u);
    // Each paste adds two copies and one group, and the clipboard survives for the next: 2 + 2 + 2
    // = 6 objects in 2 groups.
    Run(u"obj.pasteto 100 200");
    Run(u"obj.pasteto 300 200");
    ASSERT_EQ(world->GetObjects().size(), 6u);
    EXPECT_EQ(world->GetGroups().size(), 2u);
    // The copy of the pivot object lands on the point, at its height above the ground.
    const Vector3 offset = (first == a ? b : a)->GetPosition() - first->GetPosition();
    bool pivotFound = false, otherFound = false;
    // Indices 2 and 3 are the copies of the first paste; 4 and 5 belong to the second.
    for (size_t i = 2; i < 4; ++i) {
        const Vector3& p = world->GetObjects()[i]->GetPosition();
        pivotFound |= p == Vector3(100, 200, first->GetPosition().z);
        otherFound |= p.x == 100 + offset.x && p.y == 200 + offset.y;
    }
    EXPECT_TRUE(pivotFound && otherFound);
    // While objects are being moved nothing is copied.
    world->GetSelection().Clear();
    // Only one object is selected, so a copy that went through would leave a count of 1 instead of
    // 2.
    world->GetSelection().Add(b);
    world->mMoveObjects = 1;
    Run(u"obj.copy");
    EXPECT_EQ(world->GetClipboard().GetCount(), 2);
}

TEST_F(Files, ScriptDumpInTheWorkingFolder) {
    Run(u"lua.savefile");
    EXPECT_TRUE(fs::exists("lua_state.txt"));
    EXPECT_EQ(fs::file_size("lua_state.txt"), 0u);
    // The blanks around the name are not part of the file name.
    Run(u"lua.savefile  dump.txt ");
    EXPECT_TRUE(fs::exists("dump.txt"));
}
