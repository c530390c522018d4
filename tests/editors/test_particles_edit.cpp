// The particle-source editor in the real engine: the world's "Particles"
// editor, its console entries, the level's particlesys.xml and the export.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "EditorsTestEnv.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Store.h"
#include "Engine/editors/ParticlesEdit.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/world/World.h"

namespace {

using namespace edtest;

// Tests work on the editor the world itself holds, feed it records as XML, and check the outcome
// through its list, its console entries and its file. The file path and the ground height depend
// on the current level, so each test calls MakeLevel before using any helper.
class ParticlesTest : public EditorsEngineTest {
protected:
    // Asks the world on each call, so no test holds an editor pointer of its own.
    CParticlesEdit& P() {
        CWorld* world = CWorld::Instance();
        EXPECT_NE(world, nullptr);
        auto* editor = dynamic_cast<CParticlesEdit*>(world->mParticlesEditor);
        EXPECT_NE(editor, nullptr);
        return *editor;
    }
    static CCmdManager& Console() { return *CCmdManager::Instance(); }
    // A missing variable is reported by name and gives an empty text, so the caller's comparison
    // fails too instead of ending the test here.
    static WString Read(const char16_t* name) {
        WString text;
        EXPECT_TRUE(Console().GetVariable(String(name), text)) << WideToUtf8(name);
        return text;
    }
    // Adds the root element, so a test gives only the records. A successful read replaces the
    // whole list; an empty body therefore clears it.
    bool ReadXml(const std::string& body) {
        const std::string text = "<PARTICLE_SOURCES>" + body + "</PARTICLE_SOURCES>";
        return P().ReadSources(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    // SourcesPath is relative to the assets folder and uses backslashes, which must become slashes
    // before the host's file system can use them. The result changes with the level.
    fs::path LevelFile() const {
        const WString path = CParticlesEdit::SourcesPath();
        EXPECT_FALSE(path.empty());
        std::string native = WideToUtf8(path);
        std::replace(native.begin(), native.end(), '\\', '/');
        return assets / native;
    }
    // Reads in binary so that no line end is translated. A missing file gives an empty string, so
    // callers that compare two files first check that one isn't empty.
    static std::string Bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

}  // namespace

TEST_F(ParticlesTest, HeightAboveTheGroundFollowsAChangedTerrain) {
    MakeLevel(u"Slope", true);
    const float ground = Ground(400, 100);
    // The z is absolute. Placed at the ground's height plus 2.5, the record must be saved with h
    // 2.5, whatever the slope's height is here.
    ASSERT_TRUE(ReadXml("<PSS tpl=\"smoke\" x=\"400\" y=\"100\" z=\"" + std::to_string(ground + 2.5f) +
                        "\" dx=\"0\" dy=\"0\" dz=\"1\" />"));
    ASSERT_EQ(P().GetSources().size(), 1u);
    ASSERT_TRUE(P().Save());
    const std::string bytes = Bytes(LevelFile());
    // The saved file is UTF-16, two bytes to a character, hence the halved length. ReadXml passes
    // one-byte text, so the reader has to accept both forms.
    const WString text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    EXPECT_NE(WideToUtf8(text).find("h=\"2.500000\""), std::string::npos) << WideToUtf8(text);
    EXPECT_NE(WideToUtf8(text).find("tpl=\"smoke\""), std::string::npos);

    // The same file on flat ground: 2.5 m above that ground.
    MakeLevel(u"Flat", false);
    ASSERT_TRUE(P().ReadSources(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_EQ(P().GetSources().size(), 1u);
    EXPECT_NEAR(P().GetSources().front().z, Ground(400, 100) + 2.5f, 1e-3f);
    EXPECT_NEAR(P().GetSources().front().dz, 1.0f, 1e-6f);
}

// A record with h 0 takes its height from z, or 0 if there is none. A source standing on the
// ground must therefore come back from its file at the ground's height and not at 0.
TEST_F(ParticlesTest, ASourceOnTheGroundStaysThere) {
    MakeLevel(u"Slope", true);
    const float ground = Ground(400, 100);
    // Were the ground near 0, a source that dropped to absolute 0 would pass unnoticed.
    ASSERT_GT(ground, 1.0f);
    ASSERT_TRUE(ReadXml("<PSS tpl=\"dust\" x=\"400\" y=\"100\" z=\"" + std::to_string(ground) + "\" />"));
    ASSERT_TRUE(P().Save());
    ASSERT_TRUE(P().Load());
    ASSERT_EQ(P().GetSources().size(), 1u);
    EXPECT_NEAR(P().GetSources().front().z, ground, 1e-3f);
}

TEST_F(ParticlesTest, HeightsAsTheFileGivesThem) {
    MakeLevel(u"Slope", true);
    const float ground = Ground(400, 100);
    const struct {
        const char* attributes;
        float z;
    } cases[] = {
        {"h=\"0.000000\"", 0.0f},        // on the ground, no z: absolute 0
        {"z=\"37.5\"", 37.5f},            // z alone
        {"h=\"0\" z=\"12\"", 12.0f},      // h 0 gives way to z
        {"h=\"3\" z=\"12\"", ground + 3}, // h wins
        {"", 0.0f},                       // neither
    };
    // Each read replaces the list, so it holds one source every time. For h 3 and z 12 the result
    // is the ground's height plus 3; the 12 is ignored.
    for (const auto& c : cases) {
        ASSERT_TRUE(ReadXml(std::string("<PSS tpl=\"t\" x=\"400\" y=\"100\" ") + c.attributes + " />"))
            << c.attributes;
        ASSERT_EQ(P().GetSources().size(), 1u);
        EXPECT_NEAR(P().GetSources().front().z, c.z, 1e-3f) << c.attributes;
    }
    // Other roots are refused (the list stays) and other children are not
    // sources.
    const std::string other = "<SOURCES><PSS tpl=\"t\" /></SOURCES>";
    EXPECT_FALSE(P().ReadSources(reinterpret_cast<const uint8_t*>(other.data()), other.size()));
    EXPECT_EQ(P().GetSources().size(), 1u);
    // Three children but two sources: X is skipped although it has a tpl, so the first source is
    // b.
    ASSERT_TRUE(ReadXml("<X tpl=\"a\" /><PSS tpl=\"b\" /><PSS tpl=\"c\" />"));
    ASSERT_EQ(P().GetSources().size(), 2u);
    EXPECT_EQ(P().GetSources().front().tpl.str(), u"b");
}

TEST_F(ParticlesTest, ADamagedFileIsRefusedByNameAndTheSourcesStayAsTheyWere) {
    MakeLevel(u"Flat", false);
    ASSERT_TRUE(ReadXml("<PSS tpl=\"fire\" x=\"1\" y=\"2\" z=\"3\" /><PSS tpl=\"smoke\" x=\"5\" y=\"6\" z=\"7\" />"));
    // A copy by value, compared record by record after each refused load.
    const std::list<ParticleSource> unsaved = P().GetSources();
    const std::string good = "<PARTICLE_SOURCES><PSS tpl=\"dust\" x=\"9\" y=\"9\" z=\"1\" /></PARTICLE_SOURCES>";
    // The cases cover broken XML, a wrong root, and numbers that are not finite or have text after
    // the digits. One bad attribute refuses the whole file, so no source "a" may turn up in the
    // list.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut", good.substr(0, good.size() / 2)},
        {"another root", "<SOURCES><PSS tpl=\"t\" /></SOURCES>"},
        {"garbage", std::string(300, '\x7f')},
        {"a place that is no number", "<PARTICLE_SOURCES><PSS tpl=\"a\" x=\"nan\" /></PARTICLE_SOURCES>"},
        {"a height with letters", "<PARTICLE_SOURCES><PSS tpl=\"a\" h=\"2abc\" /></PARTICLE_SOURCES>"},
        {"a direction with a comma", "<PARTICLE_SOURCES><PSS tpl=\"a\" dx=\"0,5\" /></PARTICLE_SOURCES>"},
        {"an endless height", "<PARTICLE_SOURCES><PSS tpl=\"a\" z=\"inf\" /></PARTICLE_SOURCES>"},
    };
    // Nothing has been saved in this level yet, and an ofstream doesn't create folders.
    fs::create_directories(LevelFile().parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the load reads them.
        std::ofstream(LevelFile(), std::ios::binary | std::ios::trunc) << c.bytes;
        // Remembers where the log ends, so that only lines written by this case's load are
        // searched.
        const size_t logged = MainLogSize();
        // The command returns true even when the file is refused; only the log and the unchanged
        // list tell.
        EXPECT_TRUE(Console().ExecuteLine(u"particles.load 0", false));
        EXPECT_EQ(P().GetSources(), unsaved);
        std::string added;
        for (const std::string& line : MainLogLines(logged))
            added += line + "\n";
        EXPECT_NE(added.find("\\Flat\\particlesys.xml\" "), std::string::npos) << added;
        EXPECT_NE(added.find("refused, the sources are kept as they were"), std::string::npos) << added;
    }
    // A sound file replaces them; a level without one has none.
    std::ofstream(LevelFile(), std::ios::binary | std::ios::trunc) << good;
    ASSERT_TRUE(P().Load());
    ASSERT_EQ(P().GetSources().size(), 1u);
    EXPECT_EQ(P().GetSources().front().tpl.str(), u"dust");
    fs::remove(LevelFile());
    // A missing file is not treated like a damaged one: Load returns false here too, but the list
    // is emptied.
    EXPECT_FALSE(P().Load());
    EXPECT_TRUE(P().GetSources().empty());
}

TEST_F(ParticlesTest, SelectionTextsAndDeleting) {
    MakeLevel(u"Flat", false);
    EXPECT_EQ(Read(u"particles.cur_template"), u"---");
    EXPECT_EQ(Read(u"particles.position"), u"---");
    // The first two records are equal in every field, which lets the deletion below show that one
    // record goes and not all that match.
    ASSERT_TRUE(ReadXml("<PSS tpl=\"fire\" x=\"1.25\" y=\"2\" z=\"3\" dx=\"0.126\" dy=\"0\" dz=\"1\" />"
                        "<PSS tpl=\"fire\" x=\"1.25\" y=\"2\" z=\"3\" dx=\"0.126\" dy=\"0\" dz=\"1\" />"
                        "<PSS tpl=\"smoke\" x=\"5\" y=\"6\" z=\"7\" />"));
    // Nothing selected: Delete changes nothing and is left to other listeners.
    InputEvent del;
    del.code = CParticlesEdit::kDeleteKey;
    EXPECT_EQ(P().OnKeyDown(del), 0);
    EXPECT_EQ(P().GetSources().size(), 3u);

    // A copy equal to the first record selects it through the list's order.
    const ParticleSource copy = P().GetSources().back();
    // Select takes the address of a record inside the list, not of a copy.
    P().Select(&P().GetSources().back());
    EXPECT_EQ(Read(u"particles.cur_template"), u"smoke");
    EXPECT_EQ(Read(u"particles.position"), u"(5.0, 6.0, 7.0)");
    EXPECT_EQ(Read(u"particles.rotation"), u"(0.00, 0.00, 0.00)");
    P().Select(&P().GetSources().front());
    // Directions show two decimals, so 0.126 reads 0.13.
    EXPECT_EQ(Read(u"particles.rotation"), u"(0.13, 0.00, 1.00)");
    // Console writes to the shown texts are ignored.
    Console().SetVariable(String(u"particles.position"), u"(9, 9, 9)");
    // Positions show one decimal. 1.25 is exact in binary, and the tie goes to the even digit:
    // 1.2.
    EXPECT_EQ(Read(u"particles.position"), u"(1.2, 2.0, 3.0)");

    // Delete returns 0 with a selection as well, so the return value doesn't tell whether
    // something was removed. Three sources become two: the selected twin goes, its equal stays,
    // and the selection ends.
    EXPECT_EQ(P().OnKeyDown(del), 0);
    ASSERT_EQ(P().GetSources().size(), 2u);
    EXPECT_EQ(P().GetSelected(), nullptr);
    EXPECT_EQ(Read(u"particles.cur_template"), u"---");
    EXPECT_EQ(P().GetSources().back(), copy);
}

TEST_F(ParticlesTest, EditingSwitchesTheWorldsEditor) {
    MakeLevel(u"Flat", false);
    CWorld* world = CWorld::Instance();
    ASSERT_TRUE(Console().SetVariable(String(u"particles.edit"), u"1"));
    EXPECT_EQ(world->GetActiveEditor(), static_cast<AInputListener*>(&P()));
    EXPECT_EQ(world->GetEditMode(), kEditParticles);
    EXPECT_EQ(Read(u"particles.edit"), u"1");
    ASSERT_TRUE(Console().SetVariable(String(u"particles.edit"), u"0"));
    EXPECT_EQ(world->GetActiveEditor(), world->FindEditor(String(u"world")));
    // Without this check the line above would also pass if both sides were null.
    EXPECT_NE(world->FindEditor(String(u"world")), nullptr);
    EXPECT_EQ(world->GetEditMode(), kEditNothing);
}

TEST_F(ParticlesTest, SaveLoadAndAFailedWriteKeepsTheOldFile) {
    MakeLevel(u"Flat", false);
    ASSERT_TRUE(ReadXml("<PSS tpl=\"a\" x=\"10\" y=\"20\" h=\"1\" dx=\"1\" />"));
    ASSERT_TRUE(Console().ExecuteLine(u"particles.save 7", false));
    const std::string saved = Bytes(LevelFile());
    ASSERT_FALSE(saved.empty());

    // A write that fails is reported and the file stays as it was.
    ASSERT_TRUE(ReadXml(""));
    // Stands in for a disk that refuses the write. The redirect outlives the call, so it has to be
    // taken off again before anything else is saved.
    SetAssetWriteRedirect([](const String&, const void*, size_t) { return false; });
    EXPECT_FALSE(P().Save());
    SetAssetWriteRedirect({});
    EXPECT_EQ(Bytes(LevelFile()), saved);

    // The list has been empty since the read before the failed save, so the source found now can
    // only come from the kept file.
    ASSERT_TRUE(Console().ExecuteLine(u"particles.load 0", false));
    ASSERT_EQ(P().GetSources().size(), 1u);
    EXPECT_EQ(P().GetSources().front().tpl.str(), u"a");
    EXPECT_NEAR(P().GetSources().front().z, Ground(10, 20) + 1.0f, 1e-4f);

    // Without a level folder nothing is written, not even into "World\".
    const WString keep = gLevelDescription().levelPath.str();
    // The level path is shared state; it is emptied for these checks and put back at the end.
    gLevelDescription().levelPath = String(u"");
    EXPECT_FALSE(P().Save());
    EXPECT_FALSE(P().Load());
    EXPECT_TRUE(P().GetSources().empty());
    EXPECT_FALSE(fs::exists(assets / "World" / "particlesys.xml"));
    gLevelDescription().levelPath = String(keep);
}

TEST_F(ParticlesTest, TheExportWritesTheSameFile) {
    MakeLevel(u"SmokeExport", false);
    ASSERT_TRUE(ReadXml("<PSS tpl=\"a\" x=\"10\" y=\"20\" h=\"1\" dx=\"1\" /><PSS tpl=\"b\" x=\"3\" y=\"4\" z=\"5\" />"));
    ASSERT_TRUE(P().Save());
    ASSERT_TRUE(Console().ExecuteLine(u"obj.savexml", false));
    // The export lands in a tree beside the work folder, not in the level's own folder, so the
    // comparison below is between two separate files.
    const fs::path exported =
        fs::path(GetStore()->GetWorkFolder()) / ".." / "Brisena" / "Assets" / "World" / "SmokeExport" / "particlesys.xml";
    const std::string bytes = Bytes(exported);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, Bytes(LevelFile()));
}

TEST_F(ParticlesTest, AnEditorTakesItsConsoleEntriesAlong) {
    MakeLevel(u"Flat", false);
    delete new CParticlesEdit();
    // Entries are known by name alone. The second editor's destructor removes these names although
    // the world's own editor still exists, so this has to be the last use of them in the test.
    for (const char16_t* name : {u"particles.edit", u"particles.template", u"particles.cur_template"})
        EXPECT_FALSE(Console().HasVariable(String(name))) << WideToUtf8(name);
    for (const char16_t* name : {u"particles.save", u"particles.load", u"particles.reloadtmpls"})
        EXPECT_FALSE(Console().HasCommand(String(name))) << WideToUtf8(name);
}
