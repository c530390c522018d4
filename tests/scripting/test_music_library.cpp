// The script library `music` on a sound manager over OpenAL Soft's null
// device: a sound table with the streamed "theme" and "march" and the
// sample "bell"; the music streams, the 2D voice and the positioned sounds
// as the calls left them. The manager's timer thread runs meanwhile (it
// updates the music levels), hence the threaded names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/sound/SndMan.h"
#include "platform/audio/AilInspect.h"
#include "scripting/MissionTestSupport.h"
#include "tests/platform/audio/AudioTestUtil.h"

namespace {

using missiontest::MissionTest;

// Plays music and sounds through Lua calls and checks after them what the sound manager and the
// AIL layer hold. SetUp writes the sound table and the tone files before the manager's Init, and
// starts the script last; TearDown shuts the manager down before the base fixture goes. The steps
// share one running manager, so their order counts: a stream left by one line is what the next is
// expected to keep, replace or stop.
class MusicLibraryThread : public MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        // The Ids are the names the Lua lines pass; "silence" and "nothing" are absent here, which
        // makes them the unknown names.
        const char* table =
            "<SOUNDS>\n"
            "<SOUND Id=\"theme\" FilePath=\"Music\\theme.wav\" Type=\"streaming\"/>\n"
            "<SOUND Id=\"march\" FilePath=\"Music\\march.wav\" Type=\"streaming\"/>\n"
            "<SOUND Id=\"bell\" FilePath=\"bell.wav\" Type=\"3d\"/>\n"
            "</SOUNDS>\n";
        Put("Sounds/Sounds.xml", table);
        Put("Sounds/sounds_editor.xml",
            "<SOUNDS_EDITOR><SOUND Id=\"theme\"/><SOUND Id=\"march\"/><SOUND Id=\"bell\"/></SOUNDS_EDITOR>\n");
        // These are the table's FilePaths under Sounds/, so both must change together. All three
        // files hold the same tone: only the path tells them apart.
        for (const char* file : {"Sounds/Music/theme.wav", "Sounds/Music/march.wav", "Sounds/bell.wav"}) {
            const std::vector<uint8_t> tone = audiotest::MakeTone(0.5, 440.0);
            Put(file, std::string(tone.begin(), tone.end()));
        }
        // Set before Init and cleared after Shutdown. It points at a member, so it must not
        // outlive the fixture.
        gSndMan = &sound;
        // A failed Init leaves SetUp here; gtest then skips the test body but still runs TearDown.
        ASSERT_EQ(sound.Init(), 1);
        StartBare();
    }
    void TearDown() override {
        sound.Shutdown();
        gSndMan = nullptr;
        MissionTest::TearDown();
    }
    std::string Playing() const { return AilGetStreamPath(sound.GetMusicSlot(CSndMan::kSlotA).stream); }
    // The size test comes first: for a shorter text the subtraction would wrap and compare would
    // throw. An empty path gives false.
    static bool EndsWith(const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
    // Returns copies, so a check works on a snapshot of the pool.
    std::vector<CSoundEmitter> Emitters() {
        std::vector<CSoundEmitter> out;
        sound.GetEmitterPool().ForEachTaken([&](const CSoundEmitter& e) { out.push_back(e); });
        return out;
    }

    CSndMan sound;
};

// march with 'slowly' fails on argument 2 because the name is known, while theme plays on. The
// count messages report the arguments given, so play3D('bell', 1, 2) says 3.
TEST_F(MusicLibraryThread, MusicAndSoundsOnTheTestDevice) {
    RunSteps({
        {"music.start('theme')", "none", false, [this] { EXPECT_TRUE(EndsWith(Playing(), "theme.wav")) << Playing(); }},
        // An unknown name does nothing, and its fading time is not even read.
        {"music.start('silence', 'slowly')", "none", false,
         [this] { EXPECT_TRUE(EndsWith(Playing(), "theme.wav")) << Playing(); }},
        {"music.start('march', 'slowly')", "bad argument #2 to 'start' (number expected, got string)", true},
        {"music.start('march', 0)", "none", false, [this] { EXPECT_TRUE(EndsWith(Playing(), "march.wav")); }},
        {"music.stop()", "none", false, [] { EXPECT_EQ(AilOpenStreamCount(), 0); }},
        {"music.start('theme', 2.5)", "none", false, [] { EXPECT_EQ(AilOpenStreamCount(), 1); }},
        {"music.stop(3)", "none", false, [] { EXPECT_EQ(AilOpenStreamCount(), 0); }},
        {"music.play2D('bell')", "none", false,
         [this] { EXPECT_EQ(AIL_sample_status(sound.Get2DVoice()), kSmpPlaying); }},
        {"music.play2D('nothing')", "none"},
        // z is the height above the flat ground at 100 m.
        {"music.play3D('bell', 100, 200, 5)", "none", false,
         [this] {
             // The assertion leaves only this check, before emitters[0] is read from an empty
             // vector.
             const std::vector<CSoundEmitter> emitters = Emitters();
             ASSERT_EQ(emitters.size(), 1u);
             EXPECT_EQ(emitters[0].mSoundIndex, sound.GetSoundIndex(String(u"bell")));
             EXPECT_FLOAT_EQ(emitters[0].CQuadTreeItem::mPosition.z, 105.0f);
             EXPECT_FLOAT_EQ(emitters[0].CQuadTreeItem::mPosition.x, 100.0f);
         }},
        {"music.play3D('nothing', 1, 2, 3)", "none", false, [this] { EXPECT_EQ(Emitters().size(), 1u); }},
        {"music.start()",
         "music.start failed - invalid number of arguments - 0(Syntax: music.start(sound, [fadingtime]))", true},
        {"music.start('theme', 1, 2)",
         "music.start failed - invalid number of arguments - 3(Syntax: music.start(sound, [fadingtime]))", true},
        {"music.stop(1, 2)", "music.stop failed - invalid number of arguments - 2(Syntax: music.stop([fadingtime]))",
         true},
        {"music.play3D('bell', 1, 2)",
         "music.play3D failed - invalid number of arguments - 3(Syntax: music.play3D(str_id, x, y, z))", true},
        {"music.play2D()", "music.play2D failed - invalid number of arguments - 0(Syntax: music.play2D(str_id))",
         true},
    });
}

}  // namespace
