// The particle-system section of vehicle model descriptions, with
// templates installed through the models' seam.

#include <gtest/gtest.h>

#include "tests/models/VehicleTestEnv.h"

using namespace modeltest;

namespace {

// Feeds small particle sections to the model loader and checks which entries, boom template and
// log lines come out. Read wraps a section in a MODEL description, marks the logs and calls
// LoadPSSets on a new model, so counted messages belong to that one reading. The first two tests
// go through Read and look at the section reader alone, while the last goes through Load to see
// how the whole model load treats the section's result. Templates are compared by pointer:
// FakeTemplate(0) is the default, 1 is "smoke" and 2 is "fire".
class VehicleParticles : public VehicleTest {
protected:
    // Returns the model even when reading failed, so a test can inspect what was stored before the
    // failure. Pass ok to learn the result, which is otherwise dropped.
    std::shared_ptr<AVehicleModel> Read(const std::string& section, bool* ok = nullptr) {
        Describe("t", "<MODEL death=\"1\">" + section + "</MODEL>");
        // Must come before LoadPSSets: the tests expect exact message counts, and lines from an
        // earlier reading would add to them.
        MarkLogs();
        auto model = std::make_shared<AVehicleModel>();
        const bool read = model->LoadPSSets(String(u"t.xml"), pool.get());
        if (ok)
            *ok = read;
        return model;
    }
};

TEST_F(VehicleParticles, Sections) {
    const std::string entry = "<PS_SET pos=\"turret\" aim=\"$UP\" par=\"Turret\" template=\"smoke\"/>";
    struct Case {
        const char* what;
        std::string section;
        bool ok;
        size_t entries;
        PSData* boom;
        // Each listed text must occur exactly once. Other messages are not checked, so an empty
        // list does not claim a silent log.
        std::vector<std::string> logged;
    };
    // With two PS_BOOMs the later one wins, so "fire" then "smoke" gives FakeTemplate(1), and a
    // later unknown name puts the default back. An illegal child ends the reading with false but
    // keeps earlier entries: entry, SMOKE, entry leaves 1. A pos written as "NO_ATTR" counts as
    // missing.
    const Case cases[] = {
        {"no PS_SET", "<OBJECT id=\"a\" bone=\"a\"/>", true, 0, FakeTemplate(0),
         {"Warning: No PS in model 't.xml'\n", "Warning: No PS_BOOM in model 't.xml', using default\n"}},
        {"PS_BOOM without template", "<PS_SET><PS_BOOM/></PS_SET>", true, 0, FakeTemplate(0),
         {"PS_SET contains PS_BOOM without 'template' in model 't.xml', using default\n",
          "Warning: No PS_BOOM in model 't.xml', using default\n"}},
        {"two PS_BOOMs", "<PS_SET><PS_BOOM template=\"fire\"/><PS_BOOM template=\"smoke\"/></PS_SET>", true, 0,
         FakeTemplate(1), {}},
        {"PS_BOOM of an unknown template",
         "<PS_SET><PS_BOOM template=\"fire\"/><PS_BOOM template=\"nothing\"/></PS_SET>", true, 0, FakeTemplate(0),
         {"No PS 'nothing' referenced in model 't.xml' found, using defaultW"}},
        {"entries", "<PS_SET>" + entry + entry + "<PS_BOOM template=\"fire\"/></PS_SET>", true, 2, FakeTemplate(2),
         {}},
        {"an unknown template",
         "<PS_SET><PS_SET pos=\"a\" aim=\"$UP\" template=\"nothing\"/>" + entry + "</PS_SET>", true, 1,
         FakeTemplate(0), {"PS template 'nothing' referenced in model 't.xml' not found\n"}},
        {"missing attributes",
         "<PS_SET><PS_SET aim=\"$UP\" template=\"smoke\"/><PS_SET pos=\"a\" template=\"smoke\"/>"
         "<PS_SET pos=\"a\" aim=\"b\"/><PS_SET pos=\"NO_ATTR\" aim=\"b\" template=\"smoke\"/></PS_SET>",
         true, 0, FakeTemplate(0),
         {"PS contains no 'aim' in model 't.xml'\n", "PS contains no 'template' in model 't.xml'\n"}},
        {"an illegal child", "<PS_SET>" + entry + "<SMOKE/>" + entry + "</PS_SET>", false, 1, FakeTemplate(0),
         {"Illegal PS in model 't.xml'\n"}},
        {"no file", "", false, 0, FakeTemplate(0), {"Model 'u.xml' loading PS failed\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        std::shared_ptr<AVehicleModel> model;
        // An empty section stands for the missing file. This branch bypasses Read, so it has to
        // mark the logs itself.
        if (c.section.empty()) {
            MarkLogs();
            model = std::make_shared<AVehicleModel>();
            ok = model->LoadPSSets(String(u"u.xml"), pool.get());
        } else {
            model = Read(c.section, &ok);
        }
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(model->mPSEntries.size(), c.entries);
        // Holds for failed readings too: the default template is in place even when the file could
        // not be opened.
        EXPECT_EQ(model->mBoomTemplate, c.boom);
        // The unknown PS_BOOM's message has no line end: the next message follows it directly.
        const std::string log = MainLog() + "W";
        for (const std::string& line : c.logged)
            EXPECT_EQ(Count(log, line), 1u) << line << "\n" << log;
    }
    // A PS_BOOM without template is not counted, so the warning follows.
    Read("<PS_SET><PS_BOOM/></PS_SET>");
    EXPECT_EQ(Count(MainLog(), "Warning: No PS_BOOM"), 1u);
    Read("<PS_SET><PS_SET pos=\"a\" template=\"smoke\"/></PS_SET>");
    EXPECT_EQ(Count(MainLog(), "PS contains no 'aim' in model 't.xml'\n"), 1u);
    // The table does not list the 'pos' message, so this single entry checks it.
    Read("<PS_SET><PS_SET aim=\"a\" template=\"smoke\"/></PS_SET>");
    EXPECT_EQ(Count(MainLog(), "PS contains no 'pos' in model 't.xml'\n"), 1u);
}

// Of the six children of the first entry, three are valid ON elements for two events, two lack a
// handler or an event, and one is not an ON. The bad ones are logged and skipped without losing
// the entry.
TEST_F(VehicleParticles, EntryFieldsAndEvents) {
    auto model = Read(
        "<PS_SET><PS_SET pos=\"engine\" pos1=\"exhaust\" aim=\"turret\" par=\"Engine\" template=\"smoke\">"
        "<ON event=\"Working\" handler=\"Start\"/><ON event=\"Working\" handler=\"Stop\"/>"
        "<ON event=\"Dust\"/><ON handler=\"Start\"/><TRIGGER/><ON event=\"Dust\" handler=\"Dust\"/></PS_SET>"
        "<PS_SET pos=\"corps\" aim=\"$UP\" template=\"fire\"/></PS_SET>");
    // Asserted, not just expected, because both elements are indexed below.
    ASSERT_EQ(model->mPSEntries.size(), 2u);
    const PSEntry& e = model->mPSEntries[0];
    EXPECT_EQ(e.pos, String(u"engine"));
    EXPECT_EQ(e.pos1, String(u"exhaust"));
    EXPECT_EQ(e.aim, String(u"turret"));
    EXPECT_EQ(e.par, String(u"Engine"));
    EXPECT_EQ(e.tmpl, FakeTemplate(1));
    EXPECT_EQ(e.events.size(), 2u);
    EXPECT_EQ(e.events.at(String(u"Working")), String(u"Stop"));  // a later ON replaces the handler
    EXPECT_EQ(e.events.at(String(u"Dust")), String(u"Dust"));
    const std::string log = MainLog();
    EXPECT_EQ(Count(log, "PS contains illegal 'ON' in model 't.xml'\n"), 2u);
    EXPECT_EQ(Count(log, "PS contains not-'ON' in model 't.xml'\n"), 1u);
    const PSEntry& f = model->mPSEntries[1];
    EXPECT_EQ(f.aim, String(u"$UP"));
    // Optional attributes that are absent hold the literal text "NO_ATTR", not an empty string.
    EXPECT_EQ(f.pos1, String(u"NO_ATTR"));
    EXPECT_EQ(f.par, String(u"NO_ATTR"));

    EXPECT_EQ(PartKind(String(u"Turret")), 1);
    EXPECT_EQ(PartKind(String(u"Corps")), 2);
    EXPECT_EQ(PartKind(String(u"Track")), 3);
    EXPECT_EQ(PartKind(String(u"Engine")), 4);
    // Part names are case-sensitive, and whatever is not recognised gives 0, including the
    // "NO_ATTR" of an entry without par.
    EXPECT_EQ(PartKind(String(u"engine")), 0);
    EXPECT_EQ(PartKind(String(u"NO_ATTR")), 0);
}

// The model's load reads the section first, whatever it answers.
TEST_F(VehicleParticles, LoadReadsTheSection) {
    Describe("t", "<MODEL model=\"battle_tank\" death=\"1\"><PS_SET><PS_BOOM template=\"fire\"/>"
                  "<PS_SET pos=\"turret\" aim=\"$UP\" template=\"smoke\"/><BAD/></PS_SET></MODEL>");
    bool ok = false;
    auto model = Load("t", &ok);
    // BAD makes the section reader answer false, yet the model load still succeeds and keeps the
    // boom and the entry read before it.
    EXPECT_TRUE(ok);
    EXPECT_EQ(model->mPSEntries.size(), 1u);
    EXPECT_EQ(model->mBoomTemplate, FakeTemplate(2));
    // The description stays the same, so only the cleared hooks can explain the different result
    // of the second load.
    ModelServices().defaultPSTemplate = nullptr;
    ModelServices().getPSTemplate = nullptr;
    auto bare = Load("t");  // without a particle manager nothing is found
    EXPECT_TRUE(bare->mPSEntries.empty());
    EXPECT_EQ(bare->mBoomTemplate, nullptr);
}

}  // namespace
