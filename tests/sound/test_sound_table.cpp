// The sound manager's start-up, its table and lazy loading.

#include <atomic>
#include <thread>

#include "tests/sound/SoundTestEnv.h"

using namespace soundtest;

// Exercises the sound manager from table to loaded sample. Each test writes its table, and any
// files it needs, before the manager starts; then GetSoundIndex turns an id into a table position
// or -1, loading a sample on the way, and GetSoundDesc shows what that lookup left behind.
// Failures are told apart by two channels, the reports counted by the fixture and the lines in the
// main log. The later tests cover start-up without sound or tables, shutdown, lookups from several
// threads and the sample data tree.
TEST_F(SoundTest, TheEditorListFiltersTheTableAndIdsMatchInAnyCase) {
    WriteTable({{"Amb_Wind", "Ambient\\Wind.wav"},
                {"hidden", "Ambient\\hidden.wav", "3d", "", false},
                {"BELL", "bell.wav", "3d", "MinDistance=\"2.5\" MaxDistance=\"30\""}});
    WriteTone("ambient/wind.wav", 0.5);
    // The file exists, so the -1 for this id below comes from the filter and not from a failed
    // load.
    WriteTone("Ambient/hidden.wav", 0.5);
    WriteTone("BELL.WAV", 0.25);
    CSndMan& m = Start();
    // The filtered entry takes no index: three entries are written, two count, and BELL moves up
    // from position 2 to 1.
    ASSERT_EQ(m.GetSoundCount(), 2);
    EXPECT_EQ(m.GetSoundIndex(String(u"hidden")), -1);
    // These lookups also load the sample, which the length and data checks further down rely on.
    for (const char16_t* name : {u"amb_wind", u"AMB_WIND", u"aMb_WiNd"}) EXPECT_EQ(m.GetSoundIndex(String(name)), 0);
    EXPECT_EQ(m.GetSoundIndex(String(u"Bell")), 1);
    const CSoundDesc& wind = m.GetSoundDesc(0);
    EXPECT_EQ(wind.mId, String(u"amb_wind"));
    EXPECT_EQ(wind.mFilePath, String(u"ambient\\wind.wav"));  // lower-cased; the disk name differs in case
    EXPECT_FLOAT_EQ(wind.mMinDistance, 1.0f);                // defaults
    EXPECT_FLOAT_EQ(wind.mMaxDistance, 4.0f);
    EXPECT_NEAR(wind.mLength, 0.5f, 0.001f);
    EXPECT_NE(wind.mData, nullptr);
    const CSoundDesc& bell = m.GetSoundDesc(1);
    EXPECT_FLOAT_EQ(bell.mMinDistance, 2.5f);
    EXPECT_FLOAT_EQ(bell.mMaxDistance, 30.0f);
    EXPECT_NEAR(bell.mLength, 0.25f, 0.002f);  // whole milliseconds of whole frames
    EXPECT_EQ(reports, 0);
}

TEST_F(SoundTest, AStreamedSoundsIndexComesWithoutTouchingItsFile) {
    WriteTable({{"music", "Music\\nowhere.ogg", "Streaming"}});
    CSndMan& m = Start();
    // No file was written for this entry, so an index without a report shows that a streamed sound
    // is not opened here.
    EXPECT_EQ(m.GetSoundIndex(String(u"MUSIC")), 0);
    const CSoundDesc& d = m.GetSoundDesc(0);
    EXPECT_EQ(d.mKind, CSoundDesc::kStreamed);
    EXPECT_EQ(d.mData, nullptr);
    EXPECT_EQ(d.mLength, 0.0f);
    EXPECT_EQ(reports, 0);
}

TEST_F(SoundTest, ALoadedSoundIsNotOpenedAgainAndAMissingOneIsReportedOnce) {
    WriteTable({{"a", "a.wav"}, {"gone", "gone.wav"}, {"empty", "empty.wav"}});
    WriteTone("a.wav", 0.3);
    // A file of zero bytes is found but holds nothing to load, so it ends as kUnusable where the
    // absent one ends as kNotFound.
    WriteAsset("Sounds/empty.wav", std::string());
    CSndMan& m = Start();
    EXPECT_EQ(m.GetSoundIndex(String(u"a")), 0);
    fs::remove(Assets() / "Sounds" / "a.wav");
    EXPECT_EQ(m.GetSoundIndex(String(u"a")), 0);  // its data is held

    for (int round = 0; round < 3; ++round) EXPECT_EQ(m.GetSoundIndex(String(u"Gone")), -1);
    EXPECT_EQ(reports, 1);
    EXPECT_NE(lastReport.find("Sound \"Gone\": File not found"), std::string::npos);  // the caller's spelling
    EXPECT_NE(lastReport.find("CSndMan::GetSoundIndex"), std::string::npos);
    // A failed entry keeps its place in the table and can still be read by position, though its id
    // now gives -1.
    EXPECT_EQ(m.GetSoundDesc(1).mLoadState, CSoundDesc::kNotFound);
    // The file appearing later does not help: a failed load is not retried.
    WriteTone("gone.wav", 0.3);
    EXPECT_EQ(m.GetSoundIndex(String(u"gone")), -1);

    EXPECT_EQ(m.GetSoundIndex(String(u"empty")), -1);
    EXPECT_EQ(m.GetSoundIndex(String(u"empty")), -1);
    EXPECT_EQ(m.GetSoundDesc(2).mLoadState, CSoundDesc::kUnusable);
    EXPECT_EQ(reports, 1);  // an empty file is not reported
    EXPECT_EQ(Count(MainLog(), "File not found"), 1u);
}

TEST_F(SoundTest, PathsLeavingTheSoundsFolderAreRefused) {
    WriteTable({{"up", "..\\Textures\\secret.wav"}, {"drive", "C:\\secret.wav"}, {"abs", "/tmp/secret.wav"},
                {"ok", "Sub\\..\\ok.wav"}});
    // The target really exists outside the sounds folder, so only the path check can refuse it,
    // not a missing file.
    WriteTone("../Textures/secret.wav", 0.2);
    WriteTone("ok.wav", 0.2);
    CSndMan& m = Start();
    for (const char16_t* id : {u"up", u"drive", u"abs"}) {
        SCOPED_TRACE(WideToUtf8(id));
        EXPECT_EQ(m.GetSoundIndex(String(id)), -1);
        EXPECT_NE(lastReport.find("Bad filename"), std::string::npos);
        EXPECT_EQ(m.GetSoundIndex(String(id)), -1);  // and not tried again
    }
    // Six lookups give three reports, one for each id. The count is needed because lastReport
    // still holds the previous id's text, which would match as well.
    EXPECT_EQ(reports, 3);
    // Refused entries are not removed, so this one stays at position 3.
    EXPECT_EQ(m.GetSoundIndex(String(u"ok")), 3);  // ".." that stays inside is fine
}

TEST_F(SoundTest, DamagedFilesAreALoggedLoadFailure) {
    std::vector<uint8_t> wave = audiotest::MakeTone(0.2, 440.0);
    // Thirty bytes end inside the header of a plain wave file, before any samples.
    std::vector<uint8_t> truncated(wave.begin(), wave.begin() + 30);
    std::vector<uint8_t> absurd = wave;
    absurd[22] = absurd[23] = 0xFF;  // 65535 channels
    WriteTable({{"truncated", "t.wav"}, {"text", "x.wav"}, {"absurd", "a.wav"}});
    WriteAsset("Sounds/t.wav", truncated);
    WriteAsset("Sounds/x.wav", std::string("this is not a sound file at all, only some text"));
    WriteAsset("Sounds/a.wav", absurd);
    CSndMan& m = Start();
    for (const char16_t* id : {u"truncated", u"text", u"absurd"}) {
        SCOPED_TRACE(WideToUtf8(id));
        EXPECT_EQ(m.GetSoundIndex(String(id)), -1);
        EXPECT_EQ(m.GetSoundIndex(String(id)), -1);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.GetSoundDesc(i).mData, nullptr);
        EXPECT_EQ(m.GetSoundDesc(i).mLoadState, CSoundDesc::kUnusable);
    }
    // Two lookups of each of the three ids leave three lines, so the second lookup does not try
    // the load again.
    EXPECT_EQ(Count(MainLog(), "cannot load"), 3u);
    // Damage goes to the log alone, whereas a missing file or a bad path also raises a report.
    EXPECT_EQ(reports, 0);
}

TEST_F(SoundTest, DuplicateIdsResolveToTheLaterEntryAndBothKeepTheirPlaces) {
    WriteTable({{"dup", "first.wav"}, {"other", "other.wav"}, {"DUP", "second.wav"}});
    WriteTone("first.wav", 0.2);
    WriteTone("second.wav", 0.4);
    WriteTone("other.wav", 0.1);
    CSndMan& m = Start();
    ASSERT_EQ(m.GetSoundCount(), 3);
    EXPECT_EQ(m.GetSoundIndex(String(u"dup")), 2);
    EXPECT_EQ(m.GetSoundDesc(0).mFilePath, String(u"first.wav"));
    EXPECT_EQ(m.GetSoundDesc(2).mFilePath, String(u"second.wav"));
    // The length tells which file was loaded: 0.4 s is the second one, 0.2 s would be the first.
    EXPECT_NEAR(m.GetSoundDesc(2).mLength, 0.4f, 0.001f);
}

TEST_F(SoundTest, TheDefaultDescriptionStandsOutsideTheTable) {
    WriteTable({{"a", "a.wav"}});
    CSndMan& m = Start();
    for (int32_t index : {-1, 1, 1000}) {
        const CSoundDesc& d = m.GetSoundDesc(index);
        EXPECT_TRUE(d.mId.IsEmpty());
        EXPECT_TRUE(d.mFilePath.IsEmpty());
        // Zero, unlike the 1 and 4 that a table entry gets when it gives no distances.
        EXPECT_EQ(d.mMinDistance, 0.0f);
        EXPECT_EQ(d.mMaxDistance, 0.0f);
        EXPECT_EQ(d.mLength, 0.0f);
    }
}

TEST_F(SoundTest, NoSoundLeavesTheManagerUninitialisedAndEveryOperationIdle) {
    WriteTable({{"a", "a.wav"}, {"m", "m.wav", "streaming"}});
    WriteTone("a.wav", 0.2);
    SoundOptions::Instance()->NoSound.Set(1);
    CSndMan& m = Create();
    // Init returns 1 although the manager stays uninitialised: sound switched off by option is not
    // a failed start.
    EXPECT_EQ(m.Init(), 1);
    EXPECT_FALSE(m.IsInitialised());
    EXPECT_FALSE(AilIsStarted());
    EXPECT_EQ(m.GetSoundIndex(String(u"a")), -1);
    EXPECT_EQ(m.GetSoundIndex(String(u"m")), -1);
    // The table was written with two entries, so 0 shows that none of them are listed in this
    // mode.
    EXPECT_EQ(m.GetSoundCount(), 0);
    EXPECT_EQ(m.Play2D(0, 9), 0);
    EXPECT_EQ(m.Play3D(0, nullptr), 0);
    EXPECT_EQ(m.SetListener(Vector3(1, 2, 3), Vector3(), Vector3::UnitZ), 0);
    m.PlayMusic(1, 0.0f);
    m.PreviewSound(0);
    EXPECT_EQ(AilSystemSoundPath(), "");
    EXPECT_EQ(m.Shutdown(), 0);
}

TEST_F(SoundTest, InitFailsCleanlyWithoutItsTables) {
    const struct {
        const char* what;
        bool editorList;
        bool table;
        const char* logLine;
    } cases[] = {
        {"no editor list", false, true, "sounds_editor.xml"},
        {"no sound table", true, false, "Sounds.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written afresh on each pass, because the previous case has spoiled one of the files.
        WriteTable({{"a", "a.wav"}});
        if (!c.editorList) fs::remove(Assets() / "Sounds" / "sounds_editor.xml");
        // Here the table file is present but has the wrong root element, so this case covers
        // unusable content rather than absence.
        if (!c.table) WriteAsset("Sounds/Sounds.xml", std::string("<NOT_SOUNDS/>"));
        CSndMan& m = Create();
        EXPECT_EQ(m.Init(), 0);
        EXPECT_FALSE(m.IsInitialised());
        // Nothing of the library stays open.
        EXPECT_FALSE(AilIsStarted());
        EXPECT_FALSE(AilIsDriverOpen());
        EXPECT_EQ(AilVoiceCount(), 0);
        EXPECT_EQ(m.GetSoundIndex(String(u"a")), -1);
        EXPECT_NE(MainLog().find(c.logLine), std::string::npos);
        manager.reset();
    }
}

TEST_F(SoundTest, InitKeepsTwoVoicesFreeAndShutdownFreesEverything) {
    WriteTable({{"a", "a.wav"}});
    WriteTone("a.wav", 0.2);
    SoundOptions::Instance()->MixerChannels.Set(12);
    CSndMan& m = Start();
    // Measuring voice, 2D voice, then every voice but the two left for music.
    EXPECT_EQ(m.GetVoicePool().size(), 8u);
    // Of 12 channels 2 are left for music, which makes 10 open voices; less the measuring voice
    // and the 2D voice, 8 remain for the pool.
    EXPECT_EQ(AilVoiceCount(), 10);
    EXPECT_FLOAT_EQ(m.GetVoiceGain(), 0.35f);  // 70 × 50 / 10000
    ASSERT_EQ(m.GetSoundIndex(String(u"a")), 0);
    // The copy lives to the end of the test, so it is destroyed after Shutdown has already stopped
    // the library.
    const CSoundDesc copy = m.GetSoundDesc(0);  // shares the data
    EXPECT_EQ(copy.mData, m.GetSoundDesc(0).mData);
    EXPECT_EQ(m.Shutdown(), 1);
    EXPECT_FALSE(m.IsInitialised());
    EXPECT_FALSE(AilIsStarted());
    EXPECT_EQ(m.GetSoundIndex(String(u"a")), -1);
    EXPECT_EQ(m.Shutdown(), 0);
}

TEST_F(SoundTest, LookupsFromSeveralThreadsLoadEachSoundOnce) {
    std::vector<Entry> entries;
    for (int i = 0; i < 8; ++i) {
        entries.push_back({"s" + std::to_string(i), "s" + std::to_string(i) + ".wav"});
        // Lengths run from 0.1 s to 0.45 s, a different one for each sound, so data stored under
        // the wrong entry would show in the last check.
        WriteTone("s" + std::to_string(i) + ".wav", 0.1 + 0.05 * i);
    }
    WriteTable(entries);
    CSndMan& m = Start();
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 8; ++k) {
                // Each thread starts one sound further on, thread 3 going 3, 4 up to 7 and then 0
                // to 2, so all four ask for every sound in overlapping order.
                const int i = (k + t) % 8;
                if (m.GetSoundIndex(String(("S" + std::to_string(i)).c_str())) != i) ++wrong;
            }
        });
    // The descriptions are read only after all threads have finished, so no load can still be
    // changing them.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(m.GetSoundDesc(i).mLength, 0.1f + 0.05f * i, 0.002f);
}

TEST_F(SoundTest, TheSampleTreesSoundsAllLoad) {
    store = std::make_unique<CStore>(std::string(TEST_DATA_DIR) + "/Work");
    // The raw global must follow its owner, since the assignment above frees any store held
    // before.
    gStore = store.get();
    manager = std::make_unique<CSndMan>();
    gSndMan = manager.get();
    ASSERT_EQ(manager->Init(), 1);
    ASSERT_GE(manager->GetSoundCount(), 10);
    for (int32_t i = 0; i < manager->GetSoundCount(); ++i) {
        const CSoundDesc& d = manager->GetSoundDesc(i);
        SCOPED_TRACE(WideToUtf8(d.mId.str()));
        // This must come before the length check, as the lookup does the loading and d refers to
        // the same entry. It also fails on a repeated id, where the later position would come
        // back.
        EXPECT_EQ(manager->GetSoundIndex(d.mId), i);
        // Compares two truth values: a sample must be longer than 0.05 s and any other kind must
        // not be.
        EXPECT_EQ(d.mLength > 0.05f, d.mKind == CSoundDesc::kSample);  // music is streamed, never loaded
    }
    EXPECT_EQ(reports, 0);
}
