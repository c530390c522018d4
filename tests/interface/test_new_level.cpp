// New level creation, the objects and units files, and the load for editing.

#include <signal.h>
#include <sys/resource.h>

#include <cstring>

#include "Engine/core/ByteOrder.h"
#include "Engine/interface/EngineStrings.h"
#include "LevelTestEnv.h"
#include "platform/gfx/Image.h"

using namespace leveltest;
using itest::RecordingListener;

namespace {

// Gives the four bytes lowest first, on any host: 0x40B0CFC7 becomes C7 CF B0 40. The explicit
// length keeps zero bytes, which a plain C string would end at.
std::string LE32(uint32_t v) {
    uint8_t b[4];
    StoreLE32(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}

class NewLevelTest : public LevelTest {};

}  // namespace

// Pins what a new level consists of on disk, and then that the creation went on to open it. The
// small files are compared whole; the level description is searched for the lines that matter, so
// other parts of it may change without breaking this test.
TEST_F(NewLevelTest, InitialFilesByteForByte) {
    LevelInfo info = NewLevelInfo(u"Dunes", 0, u"summer/town");
    RecordingListener listener;
    ASSERT_EQ(editor->NewLevel(&info, &listener), S_OK) << WideToUtf8(editor->LastFailure());

    // The binary contents are built as strings of a given length because they are full of zeros.
    // The style "summer/town" becomes one STYLE element nested in another in the editor file.
    struct File {
        const char* path;
        std::string bytes;
    } files[] = {
        {"World/Dunes/Resources.xml", "<RESOURCE_MAP/>\r\n"},
        {"World/Dunes/SoundMap.xml", "<STATIC_SOUNDS/>\r\n"},
        {"World/Dunes/Voices.xml", "<VOICES/>\r\n"},
        {"World/Dunes/SoldierSet.xml",
         "<SOLDIER_SET players=\"2\" script=\"main.lua\" player1side=\"allies\" player2side=\"axis\" >\r\n"
         "</SOLDIER_SET>\r\n"},
        {"World/Dunes/StrategicPoints.xml", "<STRATEGIC_POINTS>\r\n</STRATEGIC_POINTS>\r\n"},
        {"World/Dunes/Terrain/Decals.xml", "<DECAL_SET/>\r\n"},
        {"World/Dunes/Terrain/Areas", std::string(16, '\0')},
        {"World/Dunes/Terrain/Covers", std::string(4, '\0')},
        {"World/Dunes/Terrain/objects", LE32(0x40B0CFC7) + LE32(1) + LE32(0x4C6EE17E) + std::string(104, '\0') +
                                            LE32(0xAE1EA6EF) + LE32(0) + LE32(0)},
        {"World/Dunes.editor.xml",
         "<EDITOR new_format=\"1\" >\r\n\t<STYLE id=\"summer\">\r\n\t\t<STYLE id=\"town\" />\r\n\t</STYLE>\r\n"
         "</EDITOR>\r\n"},
    };
    for (const File& f : files)
        EXPECT_EQ(Get(f.path), f.bytes) << f.path;
    // 12 bytes of header, the block of 104 and 12 bytes for the empty objects section.
    EXPECT_EQ(Get("World/Dunes/Terrain/objects").size(), 128u);
    const std::string heights = Get("World/Dunes/Terrain/heightmap.raw");
    // 256 cells need 257 points along each side, and each point is a 16-bit value: 257 * 257 * 2 =
    // 132098.
    ASSERT_EQ(heights.size(), 132098u);  // 257 x 257 values
    // Both bytes of the flat height are 6, so looking for any other byte checks the whole file
    // without regard to byte order.
    EXPECT_EQ(heights.find_first_not_of('\x06'), std::string::npos);  // 1542 is 0x0606
    const std::string level = Get("World/Dunes.xml");
    EXPECT_NE(level.find("\t<LEVELPATH path=\"Dunes\\\" />\r\n"), std::string::npos);
    EXPECT_NE(level.find("year=\"1944\" month=\"6\" day=\"6\" hour=\"5\" minute=\"30\" sec=\"15\" scale=\"1\""),
              std::string::npos);
    EXPECT_NE(level.find("season=\"summer\""), std::string::npos);
    EXPECT_NE(level.find("\t\t<MATERIAL0 filepath=\"Textures/grass.bmp\" />\r\n"), std::string::npos);
    // Size index 0 stands for 256 vertices and 1024 metres.
    EXPECT_NE(level.find("size_verts=\"256\" size_metres=\"1024.000000\""), std::string::npos);
    EXPECT_NE(level.find("border_limit=\"200.000000\""), std::string::npos);
    EXPECT_EQ(Files("World/Dunes/Scripts"), std::vector<std::string>{});  // made, empty
    EXPECT_TRUE(fs::is_directory(Assets() / "World/Dunes/Scripts"));

    // The creation loaded the level.
    EXPECT_TRUE(editor->IsLevelLoaded());
    EXPECT_EQ(gLevelDescription().levelPath, String(u"Dunes\\"));
    EXPECT_EQ(info.sizeIndex, 0);
    // The record is refilled by the load: it went in with the style "summer/town" and comes back
    // with the season alone.
    EXPECT_EQ(std::u16string(info.style), u"summer");
    const auto calls = listener.Calls();
    // Stops the test before the fixed positions below are read. The first two calls and the last
    // are pinned; the steps between them are left free.
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[0], "BeginProgress Level creation 100");
    EXPECT_EQ(calls[1], "StepProgress 15 100");
    EXPECT_EQ(calls.back(), "StepProgress 0 -1");
}

// The old format starts with a text tag and version 5, and it adds an empty units section that the
// new format leaves out: 12 + 104 + 12 + 12 = 140 bytes.
TEST_F(NewLevelTest, OldFormatObjectsFileIs140Bytes) {
    LevelInfo info = NewLevelInfo(u"Old");
    info.newFormat = 0;
    ASSERT_EQ(editor->NewLevel(&info, nullptr), S_OK) << WideToUtf8(editor->LastFailure());
    EXPECT_EQ(Get("World/Old/Terrain/objects"), std::string("SUST") + LE32(5) + LE32(0x4C6EE17E) +
                                                    std::string(104, '\0') + "OBJS" + LE32(0) + LE32(0) + "UNTS" +
                                                    LE32(0) + LE32(0));
    // Searching backwards from position 0 can match at the very start alone, so this means "begins
    // with". The tag has no new_format attribute here.
    EXPECT_EQ(Get("World/Old.editor.xml").rfind("<EDITOR>\r\n", 0), 0u);
    EXPECT_FALSE(editor->IsNewFormat());
}

// A height is 1542 + (green - 127) * 5, so a green of 127 gives the flat level, and brighter or
// darker texels rise or sink by 5 a step.
TEST_F(NewLevelTest, HeightMapsFromImages) {
    constexpr uint32_t n = 257;
    std::vector<uint8_t> bgra(size_t(n) * n * 4);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            uint8_t* p = &bgra[(size_t(y) * n + x) * 4];
            // Green varies with both x and y, while blue and red stay at values that would give
            // other heights if the wrong channel were read. A swap of rows and columns shows as
            // well, because y counts three times.
            p[0] = 10, p[1] = uint8_t((x + 3 * y) & 0xFF), p[2] = 200, p[3] = 255;
        }
    struct Case {
        const char* what;
        uint32_t fileFormat;
        bool exact;
    } cases[] = {{"TGA", D3DXIFF_TGA, true}, {"BMP", D3DXIFF_BMP, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file;
        ASSERT_TRUE(GfxEncodeImage(c.fileFormat, bgra.data(), n, n, false, file));
        const std::string out = BuildNewHeightmap(256, file.data(), file.size());
        ASSERT_EQ(out.size(), size_t(n) * n * 2);
        // Index 300 is column 43 of row 1, so green is 43 + 3 = 46 and the height 1542 - 81 * 5 =
        // 1137. The indexes 0 and 1 and the last one cover both ends of the map.
        for (uint32_t i : {0u, 1u, 300u, n * n - 1}) {
            const int16_t v = int16_t(LoadLE16(reinterpret_cast<const uint8_t*>(&out[i * 2])));
            const int g = int(((i % n) + 3 * (i / n)) & 0xFF);
            EXPECT_EQ(v, 1542 + (g - 127) * 5) << i;
        }
    }
    // Another size is rescaled: a uniform green stays that green.
    std::vector<uint8_t> small(64 * 64 * 4);
    // One colour throughout lets the rescaled result be compared exactly: whatever texels the
    // filter blends, the green stays 200 and the height is 1542 + 73 * 5 = 1907.
    for (size_t i = 0; i < small.size(); i += 4)
        small[i] = 0, small[i + 1] = 200, small[i + 2] = 0, small[i + 3] = 255;
    std::vector<uint8_t> file;
    ASSERT_TRUE(GfxEncodeImage(D3DXIFF_BMP, small.data(), 64, 64, false, file));
    const std::string scaled = BuildNewHeightmap(256, file.data(), file.size());
    for (size_t i : {size_t(0), size_t(n * n / 2), size_t(n * n - 1)})
        EXPECT_EQ(int16_t(LoadLE16(reinterpret_cast<const uint8_t*>(&scaled[i * 2]))), 1542 + 73 * 5);
    // A grey picture with alpha: stripes of grey 100, transparent, and grey
    // 200, opaque. At the exact size every texel keeps its grey; rescaled,
    // the greys blend channel by channel (as the masks do), the transparent
    // ones weighing as much as the opaque ones.
    for (const uint32_t side : {n, 100u}) {
        SCOPED_TRACE(side);
        std::vector<uint8_t> grey(size_t(side) * side * 4);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                uint8_t* p = &grey[(size_t(y) * side + x) * 4];
                // Stripes two texels wide: columns 0 and 1 are transparent, 2 and 3 opaque, and so
                // on. The two kinds are as good as equal in number, so their mean grey is about
                // 150. Weighting by alpha would push it towards 200.
                const bool clear = (x / 2) % 2 == 0;
                p[0] = p[1] = p[2] = clear ? 100 : 200;
                p[3] = clear ? 0 : 255;
            }
        std::vector<uint8_t> png;
        ASSERT_TRUE(GfxEncodeImage(D3DXIFF_PNG, grey.data(), side, side, true, png));
        const std::string heights = BuildNewHeightmap(256, png.data(), png.size());
        ASSERT_EQ(heights.size(), size_t(n) * n * 2);
        double sum = 0.0;
        // Both start far outside the 16-bit range, so the first height read replaces them.
        int low = 1 << 30, high = -(1 << 30);
        for (size_t i = 0; i < size_t(n) * n; ++i) {
            const int v = int16_t(LoadLE16(reinterpret_cast<const uint8_t*>(&heights[i * 2])));
            sum += v;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        // Turns the mean height back into a grey by undoing the formula: subtract 1542, divide by
        // 5, add 127.
        const double meanGrey = (sum / double(n * n) - 1542.0) / 5.0 + 127.0;
        EXPECT_NEAR(meanGrey, 150.0, 3.0);
        // No height may leave the range from 1407 to 1907 that the two greys give, so a filter
        // that overshoots at the edges of the stripes fails. The limits need not be reached, since
        // rescaling may blend the stripes together.
        EXPECT_GE(low, 1542 + (100 - 127) * 5);
        EXPECT_LE(high, 1542 + (200 - 127) * 5);
    }
    // No image, or not an image: flat.
    for (const std::string& bytes : {std::string(), std::string("not an image")}) {
        // An empty file and a file that cannot be decoded are treated alike and give the default
        // map instead of an error. NewLevel is stricter: it refuses a height map that it was given
        // by name and cannot use.
        const std::string flat =
            BuildNewHeightmap(256, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(flat.find_first_not_of('\x06'), std::string::npos);
    }
    EXPECT_EQ(BuildNewHeightmap(1024, nullptr, 0).size(), size_t(1025) * 1025 * 2);

    // Through the creation: the record names an image of the asset tree.
    std::vector<uint8_t> tga;
    ASSERT_TRUE(GfxEncodeImage(D3DXIFF_TGA, bgra.data(), n, n, false, tga));
    Put("Maps/hills.tga", tga);
    LevelInfo info = NewLevelInfo(u"Hills");
    const std::u16string map = u"Maps/hills.tga";
    // Copies no terminator, so the rest of the field must already be zero.
    std::copy(map.begin(), map.end(), info.heightMapPath);
    ASSERT_EQ(editor->NewLevel(&info, nullptr), S_OK);
    const std::string saved = Get("World/Hills/Terrain/heightmap.raw");
    // Byte offset 4 is the third point of the first row, where green is 2: 1542 - 125 * 5 = 917.
    EXPECT_EQ(int16_t(LoadLE16(reinterpret_cast<const uint8_t*>(&saved[2 * 2]))), 1542 + (2 - 127) * 5);
}

// Each case must fail before the first progress call and before anything is written. "taken" shows
// that the check for an existing level ignores case, and "Folder" that a bare folder without a
// description is enough to block the name.
TEST_F(NewLevelTest, RefusedNamesAndExistingLevelsWriteNothing) {
    PutText("World/Taken.xml", "<LEVEL/>");
    fs::create_directories(Assets() / "World" / "Folder");
    // Taken after the existing level and folder are made, so that these belong to the expected
    // state. The same listing is compared after every case.
    const std::vector<std::string> before = Files("World");
    const std::u16string tooLong(260, u'a');
    PutText("Maps/broken.tga", "not an image");
    struct Case {
        const char16_t* name;
        int32_t sizeIndex;
        int32_t players;
        const char16_t* heightMap = u"";
    } cases[] = {
        {u"", 0, 2},          {u"a\\b", 0, 2},        {u"a/b", 0, 2},     {u"..", 0, 2},
        {u"x..y", 0, 2},      {u"c:", 0, 2},          {u"q\"", 0, 2},     {u"tab\t", 0, 2},
        {tooLong.c_str(), 0, 2}, {u"Taken", 0, 2},    {u"taken", 0, 2},   {u"Folder", 0, 2},
        {u"Good", 4, 2},      {u"Good", -1, 2},       {u"Good", 0, 9},    {u"Good", 0, 0},
        // A height map that is not there, or no picture, names itself.
        {u"Good", 0, 2, u"Maps/nowhere.tga"}, {u"Good", 0, 2, u"Maps/broken.tga"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.name));
        LevelInfo info = NewLevelInfo(u"");
        // A name of 260 units fills the record with no terminator.
        const std::u16string n(c.name);
        // Clears the whole field first, so that a short name is terminated by the zeros that
        // follow it. Copying stops at 260 units, the size of the longest case.
        std::fill(std::begin(info.name), std::end(info.name), 0);
        std::copy(n.begin(), n.begin() + std::min<size_t>(n.size(), 260), info.name);
        info.sizeIndex = c.sizeIndex;
        info.players = c.players;
        const std::u16string map(c.heightMap);
        std::copy(map.begin(), map.end(), info.heightMapPath);
        RecordingListener listener;
        // Failure is a negative HRESULT; which one is left open here.
        EXPECT_LT(editor->NewLevel(&info, &listener), 0);
        EXPECT_FALSE(editor->LastFailure().empty());
        if (!map.empty()) {
            EXPECT_NE(editor->LastFailure().find(map), std::u16string::npos) << WideToUtf8(editor->LastFailure());
        }
        EXPECT_TRUE(listener.Calls().empty());
        EXPECT_EQ(Files("World"), before);
    }
    // The listing above compares names, so the content of the existing level is checked
    // separately.
    EXPECT_EQ(Get("World/Taken.xml"), "<LEVEL/>");
}

TEST_F(NewLevelTest, AFileThatCannotBeWrittenFailsTheCreationAndNamesIt) {
    // The height map is the largest file: a file-size limit below it stops it.
    ::signal(SIGXFSZ, SIG_IGN);
    // The old limit is kept so that it can be put back. The signal is ignored because its default
    // action ends the process; with that gone, a write beyond the limit fails with an error that
    // the creation can report.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    // Lies below the 132098 bytes of the height map. Only the soft limit is lowered, since a
    // process may raise that again up to the hard one.
    limit.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    LevelInfo info = NewLevelInfo(u"Limited");
    RecordingListener listener;
    // The result is stored and checked after the limit is restored. The limit holds for the whole
    // process, so an assertion that left the function here would pass it on to the tests that
    // follow.
    const HRESULT hr = editor->NewLevel(&info, &listener);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_LT(hr, 0);
    EXPECT_EQ(editor->LastFailure(), u"World\\Limited\\Terrain\\heightmap.raw");
    // No half level: no description, no folder, no temporary.
    EXPECT_FALSE(Has("World/Limited.xml"));
    EXPECT_FALSE(Has("World/Limited"));
    EXPECT_EQ(Files("World"), std::vector<std::string>{});
    // The progress display was closed.
    EXPECT_EQ(listener.Calls().back(), "BeginProgress (null) -1");
}

// ---- objects and units files

namespace {

class ObjectsFileTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so the derived one has to ask
        // before it goes on to use the level environment.
        if (IsSkipped())
            return;
        // Set by hand instead of creating a level. The saves and reads below take no folder, and
        // their files turn up under this path.
        gLevelDescription().levelPath = String(u"Objects\\");
        fs::create_directories(Assets() / "World/Objects/Terrain");
    }
};

}  // namespace

// Saves one set of objects, units and squads in both formats, reads each file with a second
// manager and lets that one write it again. Equal bytes then show that reading lost nothing the
// objects file stores.
TEST_F(ObjectsFileTest, HeadersOfBothFormatsAndRoundTrips) {
    auto& objects = editor->Objects();
    objects.push_back(MakeObject(u"crate", Vector3(100, 200, 5)));
    objects.push_back(MakeObject(u"tank", Vector3(300, 100, 7)));
    ASSERT_NE(objects[0], nullptr);
    // A broken crate that takes part in the soldiers' areas.
    auto* broken = dynamic_cast<CSimpleObject*>(objects[0]);
    ASSERT_NE(broken, nullptr);
    broken->SetFlags(0, 1, 0);
    ASSERT_TRUE(broken->SetDamageState(1));
    auto* unit = new CEditorUnit();
    unit->SetObject(MakeObject(u"tank", Vector3(50, 60, 0)));
    // The space in the name is deliberate: it must survive the round trip.
    SetUnitText(unit->mInfo.name, u"battle_tank one");
    unit->mInfo.kind = 1;
    editor->Units().push_back(unit);
    auto* squad = new CEditorSquad();
    squad->AddMember(MakeObject(u"soldier", Vector3(10, 10, 0)));
    squad->AddMember(MakeObject(u"soldier", Vector3(12, 10, 0)));
    SetUnitText(squad->mInfo.typeString1, u"rifles");
    editor->Squads().push_back(squad);

    // The new format goes first, because its pass writes the separate units file that the last
    // check of this test compares against.
    for (bool newFormat : {true, false}) {
        SCOPED_TRACE(newFormat ? "new format" : "old format");
        editor->SetNewFormat(newFormat);
        ASSERT_GE(editor->saveObjectsAndUnits(u"objects"), 0);
        if (newFormat) {
            // The new format keeps units in a file of their own, while the old one appends them to
            // the objects file.
            ASSERT_GE(editor->saveUnits(u"units"), 0);
        }
        const std::string file = Get("World/Objects/Terrain/objects");
        if (newFormat) {
            // The literals hold zero bytes, hence the explicit length of 12. These are the same
            // header values as in the files of a new level, written out byte by byte. The tag at
            // 116 follows the header of 12 and the block of 104.
            EXPECT_EQ(file.substr(0, 12), std::string("\xC7\xCF\xB0\x40\x01\x00\x00\x00\x7E\xE1\x6E\x4C", 12));
            EXPECT_EQ(file.substr(116, 4), std::string("\xEF\xA6\x1E\xAE", 4));
            EXPECT_EQ(Get("World/Objects/Terrain/units").substr(0, 12), std::string("SUST\x05\x00\x00\x00UNTS", 12));
        } else {
            EXPECT_EQ(file.substr(0, 12), std::string("SUST\x05\x00\x00\x00\x7E\xE1\x6E\x4C", 12));
            EXPECT_EQ(file.substr(116, 4), "OBJS");
        }
        // The count after the tag covers the crate and the tank in the list. The objects owned by
        // the unit and the squad are not counted.
        EXPECT_EQ(file.substr(120, 4), LE32(2));

        CEditorManager other;
        ASSERT_EQ(other.ReadObjectsFile(nullptr), S_OK);
        // The reader is not told the format. It must recognise it from the header.
        EXPECT_EQ(other.IsNewFormat(), newFormat);
        ASSERT_EQ(other.Objects().size(), 2u);
        EXPECT_EQ(other.Objects()[1]->GetName(), String(u"tank"));
        EXPECT_EQ(other.Objects()[1]->GetPosition(), Vector3(300, 100, 7));
        // Its damage state and flags come back in either format.
        auto* crate = dynamic_cast<CSimpleObject*>(other.Objects()[0]);
        ASSERT_NE(crate, nullptr);
        EXPECT_EQ(crate->GetDamageState(), 1);
        EXPECT_EQ(crate->GetFlagSoldier(), 1);
        EXPECT_EQ(crate->GetFlagOpaque(), 0);
        ASSERT_EQ(other.Units().size(), 1u);
        EXPECT_EQ(UnitText(other.Units()[0]->mInfo.name), u"battle_tank one");
        ASSERT_EQ(other.Squads().size(), 1u);
        EXPECT_EQ(other.Squads()[0]->GetMembers().size(), 2u);
        // Written again, the same bytes.
        other.SetNewFormat(newFormat);
        ASSERT_GE(other.saveObjectsAndUnits(u"objects2"), 0);
        // Written under another name, so the first file stays as it was for the comparison.
        EXPECT_EQ(Get("World/Objects/Terrain/objects2"), file);
    }
    // Saving an old-format level leaves the units file alone.
    const std::string units = Get("World/Objects/Terrain/units");
    editor->SetNewFormat(false);
    ASSERT_GE(editor->saveObjectsAndUnits(u"objects"), 0);
    EXPECT_EQ(Get("World/Objects/Terrain/units"), units);
}

// The new header goes with version 1 and the old one with version 5; version 2 is refused under
// either. The other cases spoil the section tag, end the file 50 bytes into the block, or leave it
// empty.
TEST_F(ObjectsFileTest, RefusedFilesAndAMissingUnitsFile) {
    const std::string block(104, '\0');
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"version 2, new magic", LE32(0x40B0CFC7) + LE32(2) + LE32(0x4C6EE17E) + block + LE32(0xAE1EA6EF) + LE32(0)},
        {"version 2, old magic", "SUST" + LE32(2) + LE32(0x4C6EE17E) + block + "OBJS" + LE32(0)},
        {"no OBJS", "SUST" + LE32(5) + LE32(0x4C6EE17E) + block + "XXXX" + LE32(0)},
        {"wrong objects tag", LE32(0x40B0CFC7) + LE32(1) + LE32(0x4C6EE17E) + block + LE32(1) + LE32(0)},
        {"cut in the block", LE32(0x40B0CFC7) + LE32(1) + LE32(0x4C6EE17E) + block.substr(0, 50)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutText("World/Objects/Terrain/objects", c.bytes);
        EXPECT_EQ(editor->ReadObjectsFile(nullptr), E_FAIL);
    }
    // A missing file gives the same code as a damaged one.
    fs::remove(Assets() / "World/Objects/Terrain/objects");
    EXPECT_EQ(editor->ReadObjectsFile(nullptr), E_FAIL);

    // A new-format level without a units file has no units, whatever was there.
    auto* unit = new CEditorUnit();
    editor->Units().push_back(unit);
    PutText("World/Objects/Terrain/objects", EmptyObjectsFile(true));
    EXPECT_EQ(editor->ReadObjectsFile(nullptr), S_OK);
    // The unit added above must be gone: a read replaces the list and does not add to it, and a
    // missing units file still counts as success.
    EXPECT_TRUE(editor->Units().empty());
}

// ---- the load for editing

namespace {

class LoadTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        if (IsSkipped())
            return;
        for (const char* level : {"Green", "White"}) {
            // Widens the plain ASCII name one character at a time. White is made last, so each
            // test starts with a winter level open.
            LevelInfo info = NewLevelInfo(std::u16string(level, level + std::strlen(level)).c_str(), 0,
                                          std::string(level) == "White" ? u"winter" : u"summer");
            ASSERT_EQ(editor->NewLevel(&info, nullptr), S_OK);
        }
    }
};

}  // namespace

TEST_F(LoadTest, ProgressOfALoad) {
    RecordingListener listener;
    LevelInfo info = NewLevelInfo(u"Green");
    ASSERT_EQ(editor->loadLevelForEditing(&info, &listener), S_OK);
    const std::vector<std::string> expected = {
        "BeginProgress Level laden 100", "StepProgress 10 100", "StepProgress 15 100", "StepProgress 20 100",
        "StepProgress 25 100",           "StepProgress 55 100", "StepProgress 75 100", "StepProgress 90 100",
        "StepProgress 0 -1",
    };
    // From the title on (the winter level loaded last makes the resource map
    // reload first, with progress of its own).
    std::vector<std::string> calls;
    // Stays set once the title has been seen. Steps reported before it belong to the reload and
    // are dropped; after it, steps and the title are kept and other calls are ignored.
    bool titled = false;
    for (const std::string& c : listener.Calls()) {
        titled = titled || c.find("Level laden") != std::string::npos;
        if (titled && (c.rfind("StepProgress", 0) == 0 || c.find("Level laden") != std::string::npos))
            calls.push_back(c);
    }
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(editor->IsLevelLoaded());
    EXPECT_EQ(editor->GetLevelName(), u"Green");
    // The record was refilled from the level.
    EXPECT_EQ(std::u16string(info.style), u"summer");
    EXPECT_EQ(info.players, 2);
    // The second side comes from player2side="axis" in the soldier set that the creation wrote.
    EXPECT_EQ(info.sides[1], 1);
    EXPECT_EQ(info.newFormat, 1);
    EXPECT_EQ(info.date.year, 1944);
    // The test writes no LevelList.xml entry for this level, so the text for a missing name stands
    // in as its title.
    EXPECT_EQ(editor->GetLevelTitle(), u"Name not found in LevelList.xml");
}

TEST_F(LoadTest, NoDescriptionGivesInvalidArgWithoutAListenerCall) {
    RecordingListener listener;
    LevelInfo info = NewLevelInfo(u"Nowhere");
    EXPECT_EQ(editor->loadLevelForEditing(&info, &listener), E_INVALIDARG);
    EXPECT_TRUE(listener.Calls().empty());
    // The level the fixture made last stays open: a bad level is refused
    // before the open one is let go.
    EXPECT_TRUE(editor->IsLevelLoaded());
}

TEST_F(LoadTest, ADamagedObjectsFileIsRefusedBeforeTheOpenLevelGoes) {
    // The header and block are intact and the wrong tag comes at offset 116, so the damage shows
    // up only once the reader is past the block. Even then the open level must not have been
    // touched.
    PutText("World/Green/Terrain/objects", "SUST" + LE32(5) + LE32(0x4C6EE17E) + std::string(104, '\0') + "NOPE");
    RecordingListener listener;
    LevelInfo info = NewLevelInfo(u"Green");
    EXPECT_EQ(editor->loadLevelForEditing(&info, &listener), E_FAIL);
    // Refused before anything was reported or let go.
    EXPECT_TRUE(editor->IsLevelLoaded());
    EXPECT_TRUE(listener.Calls().empty());
    // The file, then why (the designer sees it, not only the log).
    EXPECT_EQ(editor->LastFailure(), u"World\\Green\\Terrain\\objects");
    // The path and the reason are kept apart, so a message can show both.
    EXPECT_EQ(editor->LastFailureReason(), u"is missing, damaged or holds records that do not load");
}

TEST_F(LoadTest, TheEditorResourcesFollowTheSeason) {
    PutText("Textures/a.bmp", "");
    // The texture has a default path and a second one under the style "winter". Which of them the
    // alias gives back tells which season the resources were loaded for.
    PutText("Editor_resources.xml",
            "<RESOURCE_MAP><TEXTURE id=\"ground\" filepath=\"Textures\\summer.bmp\">"
            "<STYLE id=\"winter\" filepath=\"Textures\\winter.bmp\"/></TEXTURE></RESOURCE_MAP>");
    editor->LoadEditorResources(nullptr);
    // The rows build on each other and must stay in this order: they cover the change to winter, a
    // second load in the same season, and the way back to summer. Season 2 goes with summer and 0
    // with winter.
    struct Row {
        const char16_t* level;
        int32_t season;
        const char16_t* path;
    } rows[] = {
        {u"Green", 2, u"Textures\\summer.bmp"},  // summer after summer: no reload
        {u"White", 0, u"Textures\\winter.bmp"},  // winter: reloaded with the chain "winter"
        {u"White", 0, u"Textures\\winter.bmp"},
        {u"Green", 2, u"Textures\\summer.bmp"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(WideToUtf8(r.level));
        LevelInfo info = NewLevelInfo(r.level);
        ASSERT_EQ(editor->loadLevelForEditing(&info, nullptr), S_OK);
        EXPECT_EQ(editor->GetResourceSeason(), r.season);
        String path;
        ASSERT_TRUE(resources->GetAliasPath(rtTexture, String(u"ground"), path));
        EXPECT_EQ(path, String(r.path));
    }
}
