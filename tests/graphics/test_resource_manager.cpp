// The resource manager over a scratch asset tree, with a text resource kind
// standing in for meshes: lookups, the error fallback, map merging, refused
// paths, device signals, removal and the console commands.

#include <gtest/gtest.h>

#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/graphics/D3dDevice.h"
#include "tests/graphics/test_resource_util.h"

using namespace restest;

namespace {

class ResourceManagerTest : public AssetTree {
protected:
    // Fetches through the mesh kind, whose resources are TextResource objects in these tests, so
    // the cast holds. With expect set to E_FAIL the result is the error resource, or null if none
    // is defined, since a miss then leaves r untouched.
    TextResource* Get(const char16_t* id, HRESULT expect = S_OK) {
        CResource* r = nullptr;
        EXPECT_EQ(manager->GetResource(rtMesh, String(id), &r), expect) << WideToUtf8(id);
        return static_cast<TextResource*>(r);
    }
};

// Keeps the steps in call order so that a test can compare the whole sequence and not just the
// last value.
struct Progress : AProgressListener {
    std::vector<std::pair<int, int>> steps;
    void StepProgress(int done, int total) override { steps.push_back({done, total}); }
};

}  // namespace

TEST_F(ResourceManagerTest, IdsIgnoreCaseAndLoadOnce) {
    // The element name, the id and the file name differ in case from the lookups and from the file
    // on disk, and the map uses a backslash where the disk path has a slash. The fetch has to
    // succeed despite these differences.
    Write("map_global.xml", Map("<MESH id='Crate' filepath='Models\\crate.txt'/>"));
    Write("models/CRATE.TXT", "crate");
    Start();
    TextResource* a = Get(u"crate");
    TextResource* b = Get(u"CRATE");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->text, "crate");
    EXPECT_EQ(WideToUtf8(a->GetId().str()), "crate");
    // Two fetches with different spellings share one entry, so the file is read once.
    EXPECT_EQ(TextResource::loads, 1);
    EXPECT_EQ(manager->FindLoaded(rtMesh, String(u"CrAtE")), a);
    EXPECT_TRUE(manager->IsDefined(String(u"CRATE")));
    String path;
    ASSERT_TRUE(manager->GetAliasPath(rtMesh, String(u"crate"), path));
    EXPECT_EQ(WideToUtf8(path.str()), "Models\\crate.txt");  // paths keep their case
}

TEST_F(ResourceManagerTest, MissesFallBackToTheErrorResourceAndAreNotRemembered) {
    Write("map_global.xml", Map("<mesh id='!error!' filepath='error.txt'/>"
                                "<mesh id='gone' filepath='gone.txt'/>"
                                "<mesh id='broken' filepath='broken.txt'/>"));
    Write("error.txt", "error");
    Write("broken.txt", "bad data");
    Start();
    // The three ways to miss: no definition, a definition whose file is absent, and a file whose
    // data cannot be decoded. Each has its own log line, but the caller gets the same result code
    // and error resource.
    struct Case {
        const char16_t* id;
        const char* logLine;
    } cases[] = {{u"nothing", "Resource MESH \"nothing\" is not defined in Aliases"},
                 {u"gone", "Cannot load MESH \"gone\""},
                 {u"broken", "Cannot decode MESH \"broken\" from file \"broken.txt\""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logLine);
        // The second round shows that a failure is not cached. The line has been logged once after
        // round 1 and twice after round 2, so the lookup really ran again.
        for (int round = 1; round <= 2; ++round) {
            TextResource* r = Get(c.id, E_FAIL);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->text, "error");
            EXPECT_EQ(Count(MainLog(), c.logLine), size_t(round));
        }
        // The caller received the error resource, yet it is not filed under the id that missed.
        // Otherwise a later fetch would find it and report success.
        EXPECT_EQ(manager->FindLoaded(rtMesh, String(c.id)), nullptr);
    }
    EXPECT_EQ(manager->LoadedCount(rtMesh), 1u);  // only the error resource
    // The located lines name this source and a line.
    EXPECT_NE(MainLog().find("ResourceManager.cpp("), std::string::npos);
}

TEST_F(ResourceManagerTest, WithoutErrorResourceAMissLeavesOutAlone) {
    Start();
    // The address of r itself is a handy non-null value that no resource can have. It tells an
    // untouched out pointer from one set to null, and it is never dereferenced.
    CResource* r = reinterpret_cast<CResource*>(&r);
    CResource* const marker = r;
    EXPECT_EQ(manager->GetResource(rtMesh, String(u"x"), &r), E_FAIL);
    EXPECT_EQ(r, marker);
    // The miss on "x" leads to one lookup of the error id, and the miss on that id does not start
    // another.
    EXPECT_EQ(Count(MainLog(), "Resource MESH \"!error!\" is not defined in Aliases"), 1u);
}

TEST_F(ResourceManagerTest, KindsWithoutCreatorsAndBadArguments) {
    Start();
    CResource* r = nullptr;
    EXPECT_EQ(manager->GetResource(rtSound, String(u"x"), nullptr), E_FAIL);  // quietly, even without out
    EXPECT_EQ(manager->GetResource(rtSound, String(u"x"), &r), E_FAIL);
    // Meshes have a creator, so here the null out pointer is what gets refused. For sounds the
    // missing creator decides first, which is why the same null gave E_FAIL above.
    EXPECT_EQ(manager->GetResource(rtMesh, String(u"x"), nullptr), E_INVALIDARG);
    // Valid kinds run from 0 to 8, so -1 and 9 are the nearest values outside the range and 1000
    // lies far beyond it. Each accessor has to check the range before using the kind.
    for (int kind : {-1, 9, 1000}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(manager->GetResource(kind, String(u"x"), &r), E_INVALIDARG);
        EXPECT_TRUE(manager->GetAliasMap(kind).empty());
        EXPECT_TRUE(manager->GetTypeMap(kind).empty());
        String path;
        EXPECT_FALSE(manager->GetAliasPath(kind, String(u"x"), path));
    }
    EXPECT_EQ(Count(MainLog(), "[ResourceManager::GetResource] Unknown resource kind"), 3u);
    EXPECT_EQ(Count(MainLog(), "[ResourceManager::GetAliasMap] Unknown resource kind 9"), 1u);
    // A bad kind yields no error resource, unlike a missing id of a valid kind.
    EXPECT_EQ(r, nullptr);
}

TEST_F(ResourceManagerTest, MapMergingKeepsFirstTypeAndReloadsRepointedIdsInPlace) {
    // "box" and "BOX" are the same id. The later definition wins the path, giving two.txt, while
    // the type stays with the earlier one, "first". The sprite element is no known kind and is
    // skipped with a log line.
    Write("map_global.xml", Map("<mesh id='box' filepath='one.txt' type='first'/>"
                                "<mesh id='BOX' filepath='two.txt' type='second'/>"
                                "<sprite id='odd' filepath='odd.txt'/>"
                                "<mesh id='house' filepath='house.txt'/>"));
    Write("one.txt", "one");
    Write("two.txt", "two");
    Write("three.txt", "three");
    Write("house.txt", "house");
    Write("level.xml", Map("<mesh id='box' filepath='three.txt' type='third'/>"
                           "<mesh id='house' filepath='missing.txt'/>"));
    Start();
    EXPECT_EQ(Count(MainLog(), "Unknown resource kind \"sprite\" (id \"odd\") in \"map_global.xml\""), 1u);
    // Four elements less the unknown sprite make 3. The repeated box counts again although it adds
    // no new id.
    EXPECT_EQ(Count(MainLog(), "Prepared resources: 3"), 1u);
    EXPECT_EQ(WideToUtf8(manager->GetTypeMap(rtMesh)[String(u"box")].str()), "first");
    TextResource* box = Get(u"box");
    EXPECT_EQ(box->text, "two");
    // house is fetched before the level map is merged. An id that is not loaded would just get a
    // new path, with no reload to attempt and no old data to keep.
    TextResource* house = Get(u"house");

    Progress progress;
    // Both ids are loaded by now, so the merge itself reads their new files instead of waiting for
    // the next fetch. Callers may hold pointers such as box, so the data is replaced inside the
    // existing object.
    manager->LoadResourceMap(u"level.xml", false, {}, &progress);
    EXPECT_EQ(Get(u"box"), box);  // same object, new data
    EXPECT_EQ(box->text, "three");
    EXPECT_EQ(TextResource::reloads, 1);
    EXPECT_EQ(Count(MainLog(), "Mesh \"box\" reloaded from file \"three.txt\""), 1u);
    // A third definition does not change the type either: the path follows the newest map, the
    // type the oldest.
    EXPECT_EQ(WideToUtf8(manager->GetTypeMap(rtMesh)[String(u"box")].str()), "first");
    // A re-pointed id whose file is missing keeps its data, the alias moves on.
    EXPECT_EQ(house->text, "house");
    EXPECT_EQ(Count(MainLog(), "Can't reload Mesh \"house\" from file \"missing.txt\""), 1u);
    String path;
    manager->GetAliasPath(rtMesh, String(u"house"), path);
    EXPECT_EQ(WideToUtf8(path.str()), "missing.txt");
    // Progress: start, one step per counted definition, then the material pass.
    const std::vector<std::pair<int, int>> expect = {{0, 2}, {1, 2}, {0, 0}};
    EXPECT_EQ(progress.steps, expect);
}

TEST_F(ResourceManagerTest, PathsLeavingTheAssetTreeAreRefused) {
    // What matters is where a path ends up, not whether it contains "..". In a\..\..\x.txt the
    // depth goes 1, 0, -1 and leaves the tree, while a\..\inside.txt goes 1, 0 and stays in it. A
    // root or a drive letter is refused outright.
    Write("map_global.xml", Map("<mesh id='abs' filepath='/etc/passwd'/>"
                                "<mesh id='drive' filepath='C:\\secret.txt'/>"
                                "<mesh id='up' filepath='..\\Work\\resource.ini'/>"
                                "<mesh id='deep' filepath='a\\..\\..\\x.txt'/>"
                                "<mesh id='inside' filepath='a\\..\\inside.txt'/>"));
    Write("inside.txt", "inside");
    Start();
    for (const char16_t* id : {u"abs", u"drive", u"up", u"deep"}) {
        String path;
        // A refused definition leaves no alias behind, so the id counts as undefined instead of
        // pointing at some corrected path.
        EXPECT_FALSE(manager->GetAliasPath(rtMesh, String(id), path)) << WideToUtf8(id);
    }
    EXPECT_EQ(Count(MainLog(), "[ResourceManager::LoadResourceMap] Refused path"), 4u);
    EXPECT_EQ(Count(MainLog(), "Refused path \"C:\\secret.txt\" of Mesh \"drive\" in \"map_global.xml\""), 1u);
    EXPECT_EQ(Get(u"inside")->text, "inside");
    // Refused definitions are not counted: five in the map, four refused, one prepared.
    EXPECT_EQ(Count(MainLog(), "Prepared resources: 1"), 1u);
}

TEST_F(ResourceManagerTest, UnreadableMapLeavesTheMapsAlone) {
    Write("map_global.xml", Map("<mesh id='a' filepath='a.txt'/>"));
    // Three ways for a map to be unusable: XML that breaks off, sound XML with the wrong root
    // element, and, below, a file that does not exist.
    Write("broken.xml", "<RESOURCE_MAP><mesh id='b'");
    Write("other.xml", "<OTHER/>");
    Start();
    manager->LoadResourceMap(u"broken.xml", true, {});
    manager->LoadResourceMap(u"other.xml", true, {});
    manager->LoadResourceMap(u"none.xml", true, {});
    const std::string log = MainLog();
    EXPECT_EQ(Count(log, "Can't load XML-file \"broken.xml\""), 1u);
    EXPECT_EQ(Count(log, "Can't load XML-file \"other.xml\""), 1u);
    EXPECT_EQ(Count(log, "Can't load XML-file \"none.xml\": File \"none.xml\" not found"), 1u);
    // Just "a" from the first map remains. The id "b" in the broken file was readable before the
    // break, so this also shows that nothing is merged from a partly read map.
    EXPECT_EQ(manager->GetAliasMap(rtMesh).size(), 1u);
}

TEST_F(ResourceManagerTest, TwoStyleListsPickTheirNestedPaths) {
    Write("Editor_resources.xml",
          Map("<mesh id='tree' filepath='tree.txt'>"
              "<STYLE id='summer' filepath='summer\\tree.txt'/>"
              "<STYLE id='winter' filepath='winter\\tree.txt'><STYLE id='snow' filepath='winter\\snow.txt'/></STYLE>"
              "</mesh>"));
    Write("summer/tree.txt", "summer tree");
    Write("winter/snow.txt", "snowy tree");
    Start();
    // The style list names one nested element per level: "summer" picks the STYLE directly under
    // the mesh, and its path replaces tree.txt.
    manager->LoadResourceMap(u"Editor_resources.xml", false, {u"summer"});
    EXPECT_EQ(Get(u"tree")->text, "summer tree");
    // The same map for a level with another style list re-points the loaded id.
    manager->LoadResourceMap(u"Editor_resources.xml", false, {u"winter", u"snow"});
    EXPECT_EQ(Get(u"tree")->text, "snowy tree");
    // "snow" sits below "winter", so alone it matches no direct child and the mesh's own path is
    // chosen. No tree.txt was written, which is why the alias is checked here and not the text.
    manager->LoadResourceMap(u"Editor_resources.xml", false, {u"snow"});
    String path;
    manager->GetAliasPath(rtMesh, String(u"tree"), path);
    EXPECT_EQ(WideToUtf8(path.str()), "tree.txt");
}

TEST_F(ResourceManagerTest, DeviceSignalsReleaseAndRestoreWithoutThrowing) {
    Write("map_global.xml", Map("<mesh id='a' filepath='a.txt'/><mesh id='b' filepath='b.txt'/>"));
    Write("a.txt", "a");
    Write("b.txt", "b");
    Start();
    Get(u"a");
    Get(u"b");
    ASSERT_TRUE(signals->Raise(sigDeviceRelease));
    EXPECT_EQ(TextResource::releases, 2);
    ASSERT_TRUE(signals->Raise(sigDeviceCreate));
    EXPECT_EQ(TextResource::restores, 2);
    // Two loads came from the fetches and two from the restore, since a release drops the data and
    // the restore reads the files again.
    EXPECT_EQ(TextResource::loads, 4);
    // A file gone by the time the device comes back: reported, and the handler stops.
    fs::remove(root / "Assets" / "a.txt");
    fs::remove(root / "Assets" / "b.txt");
    ASSERT_TRUE(signals->Raise(sigDeviceCreate));
    // Two restores from the earlier signal plus one attempt now: the first failure ends the pass
    // and the other mesh is not tried. Both files were removed, so the result does not depend on
    // which mesh comes first.
    EXPECT_EQ(TextResource::restores, 3);
    EXPECT_EQ(Count(MainLog(), "[ResourceManager::OnDeviceSignal] Can't restore Mesh"), 1u);
}

TEST_F(ResourceManagerTest, RemovalAndDestruction) {
    Write("map_global.xml", Map("<mesh id='a' filepath='a.txt'/><mesh id='b' filepath='b.txt'/>"));
    Write("a.txt", "a");
    Write("b.txt", "b");
    Start();
    TextResource* a = Get(u"a");
    // b stays loaded so that the manager's destruction below still has one resource to remove.
    Get(u"b");
    manager->RemoveResource(nullptr);
    EXPECT_EQ(Count(MainLog(), "No resource specified. Void pointer!"), 1u);
    manager->RemoveResource(a);
    EXPECT_EQ(TextResource::destroyed, 1);
    EXPECT_EQ(TextResource::releases, 1);
    EXPECT_FALSE(manager->IsDefined(String(u"a")));  // the alias goes too
    EXPECT_EQ(Count(MainLog(), "[ResourceManager::RemoveResource] Removing Mesh \"a\""), 1u);
    // The manager goes while the console still exists, so the last check can see that its commands
    // were withdrawn. Commands left behind would call into a destroyed manager.
    manager.reset();
    EXPECT_EQ(TextResource::destroyed, 2);
    // a was removed earlier and is not counted again, so the total is 1 although two meshes were
    // loaded.
    EXPECT_EQ(Count(MainLog(), "Removed resources: 1. Removed materials: 0."), 1u);
    EXPECT_FALSE(console->HasCommand(String(u"res.list")));
}

TEST_F(ResourceManagerTest, ConsoleCommands) {
    Write("map_global.xml", Map("<mesh id='Alpha' filepath='a.txt'/><mesh id='beta' filepath='b.txt'/>"));
    Write("a.txt", "a");
    Write("b.txt", "b");
    Start();
    for (const char* name : {"res.info", "res.list", "texture.reload", "params.vehicle.reload"})
        EXPECT_TRUE(console->HasCommand(String(name))) << name;
    WString help;
    ASSERT_TRUE(console->GetHelp(String(u"res.info"), help));
    EXPECT_EQ(help, u"resource info");

    const size_t before = MainLog().size();
    console->ExecuteLine(u"res.list", false);
    EXPECT_EQ(MainLog().size(), before);  // nothing loaded, nothing written
    Get(u"alpha");
    Get(u"beta");
    console->ExecuteLine(u"res.list", false);
    const std::string log = MainLog();
    // The ids appear in lower case, though the map says 'Alpha', and directly after one another.
    // Either order is accepted.
    EXPECT_TRUE(log.find("alphabeta") != std::string::npos || log.find("betaalpha") != std::string::npos);

    struct Case {
        const char16_t* line;
        // The argument has the form kind:id. Without a colon it is an incorrect id, "Mesh" fails
        // because the kind must be in lower case here, and gamma is a valid kind with an id that
        // is not loaded. The last case is found and adds nothing to the log.
        const char* expect;
    } cases[] = {{u"res.info alpha", "ERROR: Incorrect id"},
                 {u"res.info Mesh:alpha", "ERROR: Incorrect resource type"},
                 {u"res.info mesh:gamma", "ERROR: Resource not found"},
                 {u"res.info mesh:alpha", nullptr}};
    for (const Case& c : cases) {
        // The log keeps growing through the test, so each case compares just the text added after
        // this point.
        const std::string was = MainLog();
        EXPECT_TRUE(console->ExecuteLine(c.line, false));
        const std::string added = MainLog().substr(was.size());
        if (c.expect)
            EXPECT_EQ(added, std::string(c.expect) + "\n") << WideToUtf8(c.line);
        else
            EXPECT_EQ(added, "") << WideToUtf8(c.line);
    }
    EXPECT_TRUE(console->ExecuteLine(u"params.vehicle.reload", false));
    EXPECT_EQ(Count(MainLog(), "No models pool: vehicle parameters not reloaded"), 1u);
    EXPECT_TRUE(console->ExecuteLine(u"texture.reload nothing", false));  // not loaded: nothing happens
}

namespace {
// Materials as plain records, through the manager's hooks.
struct FakeMaterial {
    std::string parent, colour;
    int uses = 0, mapLoads = 0, releases = 0;
};
// Owns the records. They sit behind unique_ptr because the vector moves its elements when it
// grows, while the manager holds raw pointers to the records.
std::vector<std::unique_ptr<FakeMaterial>> gMaterials;
FakeMaterial* F(CMaterial* m) { return reinterpret_cast<FakeMaterial*>(m); }
MaterialHooks FakeHooks() {
    MaterialHooks h;
    // Inheritance is a copy of the parent's record, made before parse applies the child's own
    // attributes. The use count is reset afterwards, since uses of the parent are not uses of the
    // child.
    h.create = [](const CMaterial* parent) {
        gMaterials.push_back(std::make_unique<FakeMaterial>());
        if (parent)
            *gMaterials.back() = *reinterpret_cast<const FakeMaterial*>(parent);
        gMaterials.back()->uses = 0;
        return reinterpret_cast<CMaterial*>(gMaterials.back().get());
    };
    h.parse = [](CMaterial* m, ConfigNode& key) {
        // A missing colour must leave the record alone, or it would wipe the value copied from the
        // parent. That is how stone ends up grey.
        const String c = key.getAttributeOr(String(u"colour"), String());
        if (!c.IsEmpty())
            F(m)->colour = WideToUtf8(c.str());
    };
    // Setting the uses back to 0 makes the next addUse return 1 again, the value that marks a
    // first use.
    h.release = [](CMaterial* m) { F(m)->releases++; F(m)->uses = 0; };
    h.loadMaps = [](CMaterial* m) { F(m)->mapLoads++; };
    h.addUse = [](CMaterial* m) { return ++F(m)->uses; };
    h.dropUse = [](CMaterial* m) { return F(m)->uses > 0 ? --F(m)->uses : 0; };
    // Does nothing because gMaterials owns the records, so deleting one here would free it twice.
    h.destroy = [](CMaterial*) {};
    return h;
}
}  // namespace

TEST_F(ResourceManagerTest, MaterialsInheritAndFallBackToDefault) {
    // stone finds its parent 'default' although the map writes 'Default'. wood names a missing
    // parent and is still created. STONE repeats stone and is rejected, so red is not applied and
    // three materials remain.
    Write("materials.xml", "<MATERIALS><M id='Default' colour='grey'/><M id='stone' inherited='default'/>"
                           "<M id='wood' colour='brown' inherited='Missing'/><M id='STONE' colour='red'/></MATERIALS>");
    const MaterialHooks saved = CResourceManager::sMaterialHooks;
    // The hooks must be in place before Start, because the manager reads materials.xml through
    // them.
    CResourceManager::sMaterialHooks = FakeHooks();
    gMaterials.clear();
    Start();
    EXPECT_EQ(manager->MaterialCount(), 3u);
    const std::string log = MainLog();
    EXPECT_EQ(Count(log, "Material \"stone\" already defined!"), 1u);
    EXPECT_EQ(Count(log, "Can't find parent material \"Missing\""), 1u);
    EXPECT_EQ(Count(log, "Can't find parent material \"default\""), 0u);  // the default starts from nothing
    FakeMaterial* stone = F(manager->GetMaterial(String(u"Stone")));
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(stone->colour, "grey");  // inherited
    // An unknown name gives the default material instead of null.
    FakeMaterial* fallback = F(manager->GetMaterial(String(u"glass")));
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->colour, "grey");
    manager->GetMaterial(String(u"stone"));
    // Two fetches of stone by name. The fetch of glass counted as a use of the default.
    EXPECT_EQ(stone->uses, 2);
    EXPECT_EQ(stone->mapLoads, 1);  // maps are fetched on the first use only
    manager->LoadResourceMap(u"map_global.xml", false, {});  // missing: nothing merged
    // A map without definitions still counts as a successful load, and that is enough to refresh
    // the materials.
    Write("level.xml", Map(""));
    manager->LoadResourceMap(u"level.xml", false, {});
    // Two map loads were tried but there is one release, so the missing map did not touch the
    // materials. The second fetch of the maps happens in the load itself, with no GetMaterial call
    // between.
    EXPECT_EQ(stone->releases, 1);
    EXPECT_EQ(stone->mapLoads, 2);  // maps fetched again after a map load
    // The manager must go before the saved hooks return, since its materials are FakeMaterial
    // records that hooks for real materials would misread.
    manager.reset();
    EXPECT_EQ(Count(MainLog(), "Removed materials: 3."), 1u);
    CResourceManager::sMaterialHooks = saved;
}

TEST_F(ResourceManagerTest, MissingMaterialsFileMeansNoMaterials) {
    Start();
    EXPECT_EQ(manager->MaterialCount(), 0u);
    // Without the file there is no default to fall back to, so even that name gives null.
    EXPECT_EQ(manager->GetMaterial(String(u"default")), nullptr);
    EXPECT_EQ(Count(MainLog(), "[ResourceManager] Can't load \"materials.xml\"."), 1u);
    EXPECT_FALSE(manager->HasModelsPool());
    EXPECT_EQ(manager->CreateModelsPool(), E_FAIL);
    EXPECT_EQ(manager->CreateSimpleObject(String(u"house")), nullptr);
    EXPECT_EQ(gLastHResult, E_NOTIMPL);
}

TEST_F(ResourceManagerTest, ObjectFactoriesKeepTheCreationResult) {
    Start();
    const WorldObjectFactories saved = CResourceManager::sObjectFactories;
    // Its address stands for a created object and is not dereferenced. It is static so that the
    // lambda can use it without a capture.
    static int made = 0;
    CResourceManager::sObjectFactories.simple = [](const String& id, CWorldObject** out) -> HRESULT {
        if (id == String(u"broken"))
            return E_FAIL;  // the factory has destroyed its object
        *out = reinterpret_cast<CWorldObject*>(&made);
        return S_OK;
    };
    CResourceManager::sObjectFactories.tree = [](const String&, CWorldObject** out) -> HRESULT {
        *out = nullptr;
        return E_FAIL;
    };
    EXPECT_NE(manager->CreateSimpleObject(String(u"house")), nullptr);
    EXPECT_EQ(gLastHResult, S_OK);
    EXPECT_EQ(manager->CreateSimpleObject(String(u"broken")), nullptr);
    EXPECT_EQ(gLastHResult, E_FAIL);
    // A value that none of these factories returns, so finding it afterwards proves that the tree
    // call left the stored result alone.
    gLastHResult = S_FALSE;
    EXPECT_EQ(manager->CreateTreeObject(String(u"oak")), nullptr);
    EXPECT_EQ(gLastHResult, S_FALSE);  // the tree's result is not kept
    // No gaia factory was set, which is reported as not implemented, unlike a factory that ran and
    // failed.
    EXPECT_EQ(manager->CreateGaiaObject(String(u"bush")), nullptr);
    EXPECT_EQ(gLastHResult, E_NOTIMPL);
    EXPECT_EQ(Count(MainLog(), "World objects are not available: \"bush\" not made"), 1u);
    CResourceManager::sObjectFactories = saved;
}
