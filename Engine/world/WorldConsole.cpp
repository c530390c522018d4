// The world's ninety-nine console entries, in their registration order,
// with the world as owner (the profiler's two with its own). Entries whose
// owners are not built yet (the AI world, level data, saved games, the
// level export) are registered; they log that they are not available.
//
// Entries that write files carry flag 2 in the console's stored flag (which
// the console does not act on), so the script bridge can refuse them.

#include <algorithm>
#include <cmath>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Profiler.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/world/SaveGames.h"
#include "Engine/world/World.h"
#include "Engine/world/WorldValues.h"
#include "Engine/objects/Ground.h"
#include "Engine/objects/WorldObject.h"

// The values are built on the first call and stay at one address, so the handlers registered below
// can keep pointers and references into them after registration has returned.
WorldModuleValues& WorldValues() {
    static WorldModuleValues values;
    return values;
}

namespace {

// Used where a hook is null: one line goes to the main log with the entry's name in quotes, and
// nothing else changes.
void NotAvailable(const char16_t* name) {
    CLogger::Instance().Write(String(Format(u"[World] \"%s\" is not available yet\n", name)), kLogMain);
}

// Gives each entry the world as owner and turns its name into a String, so the list below states
// only what differs between entries. The handlers built here capture the value pointer or the
// name, not the Registrar itself, which is why it can be a local that ends with the registration.
class Registrar {
public:
    Registrar(CWorld& world, CCmdManager& console) : w(world), c(console) {}

    // The flag is 1 unless the caller says otherwise; the list below also passes 0 and
    // kFlagWritesFiles.
    void Int(const char16_t* name, std::function<void(int32_t)> handler, const char16_t* help, int32_t flag = 1) {
        c.AddCommandInt(String(name), &w, std::move(handler), help, flag, 0);
    }
    void Float(const char16_t* name, std::function<void(float)> handler, const char16_t* help, int32_t flag = 1) {
        c.AddCommandFloat(String(name), &w, std::move(handler), help, flag, 0);
    }
    void Text(const char16_t* name, std::function<void(const WString&)> handler, const char16_t* help,
              int32_t flag = 1) {
        c.AddCommand(String(name), &w, std::move(handler), help, flag, 0);
    }
    // Reads and writes go straight through the pointer each time the entry is used, with no range
    // check, so the variable must live as long as the entry does.
    void IntVar(const char16_t* name, int32_t* value, const char16_t* help) {
        c.AddVariableInt(String(name), &w, [value](int32_t* out) { *out = *value; },
                         [value](int32_t v) { *value = v; }, help, 1, 0);
    }
    // For values that are computed, checked or held behind a hook, where a plain pointer is not
    // enough.
    void IntVar(const char16_t* name, std::function<void(int32_t*)> get, std::function<void(int32_t)> set,
                const char16_t* help) {
        c.AddVariableInt(String(name), &w, std::move(get), std::move(set), help, 1, 0);
    }
    void FloatVar(const char16_t* name, float* value, const char16_t* help, int32_t flag = 1) {
        c.AddVariableFloat(String(name), &w, [value](float* out) { *out = *value; },
                           [value](float v) { *value = v; }, help, flag, 0);
    }
    // Takes no flag, unlike the pointer form: entries made here are registered with 1.
    void FloatVar(const char16_t* name, std::function<void(float*)> get, std::function<void(float)> set,
                  const char16_t* help) {
        c.AddVariableFloat(String(name), &w, std::move(get), std::move(set), help, 1, 0);
    }
    // A variable whose getter supplies nothing (shown as 0) and whose setter does nothing.
    void Hollow(const char16_t* name, bool hex, const char16_t* help) {
        if (hex)
            c.AddVariableHex(String(name), &w, [](uint32_t*) {}, [](uint32_t) {}, help, 1, 0);
        else
            c.AddVariableFloat(String(name), &w, [](float*) {}, [](float) {}, help, 1, 0);
    }
    // A command of a later owner.
    void Later(const char16_t* name, ConsoleType kind, const char16_t* help, int32_t flag = 1) {
        if (kind == kConsoleInt)
            Int(name, [name](int32_t) { NotAvailable(name); }, help, flag);
        else
            Text(name, [name](const WString&) { NotAvailable(name); }, help, flag);
    }

    CWorld& w;
    CCmdManager& c;
};

// A float setter that keeps the old value for a negative one.
std::function<void(float)> NonNegative(float* value) {
    // Keeps the pointer and tests each value as it comes in. With 50 stored, -3 leaves 50, while 0
    // and 80 are both taken.
    return [value](float v) {
        if (!(v < 0.0f))
            *value = v;
    };
}

}  // namespace

// The handlers keep the raw world pointer, so the world must outlive its entries, or they must be
// removed from the console before it goes. The order of the calls below is the registration order;
// put a new entry where it belongs in that order.
void RegisterWorldCommands(CWorld& world, CCmdManager& console) {
    Registrar r(world, console);
    CWorld* w = &world;
    // Captured by reference in the handlers. That refers to the shared object behind this local
    // name, so it still holds once this function has returned.
    WorldModuleValues& values = WorldValues();
    // The hooks are tested and called when an entry is used, not here, so the units' owner may
    // fill them in after the registration.
    UnitServiceHooks& units = UnitServices();

    r.Int(u"zones.reload", [w](int32_t) { w->ReloadAreas(); }, u"Reload areas");
    r.Int(u"zones.reload_xml", [w](int32_t) { w->ReloadAreasXml(); }, u"Reload areas.xml");
    r.Int(u"soldset.reset", [w](int32_t) { w->ResetSoldierSet(); }, u"");
    r.FloatVar(u"light.amb", &world.mAmbientFactor, u"Ambient factor");
    r.FloatVar(u"light.dir", &world.mDirectFactor, u"Directional factor");
    r.FloatVar(u"lod.dist1", [&values](float* out) { *out = values.lodDistance[0]; }, NonNegative(&values.lodDistance[0]),
               u"LOD distance 1");
    r.FloatVar(u"lod.dist2", [&values](float* out) { *out = values.lodDistance[1]; }, NonNegative(&values.lodDistance[1]),
               u"LOD distance 2");
    r.FloatVar(u"lod.dist3", [&values](float* out) { *out = values.lodDistance[2]; }, NonNegative(&values.lodDistance[2]),
               u"LOD distance 3");
    r.IntVar(u"subunit.aabb", &world.mSubunitBoxes, u"Subunits AABB visibility");
    // Reads as 1 or 0, and any nonzero number turns the fog on. Without a getter the output is
    // left as the console passed it; without a setter the attempt is logged.
    r.IntVar(
        u"units.fogofwar",
        [&units](int32_t* out) {
            if (units.getFogOfWar)
                *out = units.getFogOfWar() ? 1 : 0;
        },
        [&units](int32_t v) {
            if (units.setFogOfWar)
                units.setFogOfWar(v != 0);
            else
                NotAvailable(u"units.fogofwar");
        },
        u"Fog of war");
    r.IntVar(u"soldiers.animation", &world.mSoldierFading, u"Fading effect");
    r.IntVar(u"sky.visible", &world.mSkyShown, u"Sky on/off");
    r.IntVar(u"fog.visible", &world.mFogShown, u"Set fog visibility");
    r.IntVar(u"rain.visible", &world.mRainShown, u"Set rain visibility");
    r.IntVar(u"zone.visible", &world.mZonesShown, u"Zone visibility");
    r.IntVar(u"covers.visible", &world.mCoversShown, u"Covers visibility");
    r.IntVar(u"triggers.visible", &world.mTriggersShown, u"Triggers visibility");
    r.IntVar(u"strategic_points.visible", &world.mStrategicPointsShown, u"Strategic points visibility");
    r.Hollow(u"sky.lowcolor", true, u"Sky low color");
    r.Hollow(u"sky.highcolor", true, u"Sky high color");
    // Read-only in effect: the setter ignores what is typed, and without the hook the value reads
    // as 0.
    r.FloatVar(
        u"weather.dull", [&units](float* out) { *out = units.weatherDullness ? units.weatherDullness() : 0.0f; },
        [](float) {}, u"Weather \"dullness\"");
    r.FloatVar(
        u"weather.rain", [&units](float* out) { *out = units.weatherRain ? units.weatherRain() : 0.0f; }, [](float) {},
        u"Weather \"rainness\"");
    r.Hollow(u"weather.changetime", false, u"Weather \"rainness\"");
    r.Text(
        u"obj.insert",
        [w](const WString& a) {
            // Only notes the request; the insertion is not done inside the handler. obj.paste and
            // obj.pastefromfile write the same two fields, so a later request replaces one still
            // waiting.
            w->mPendingAction = kPendingInsert;
            w->mPendingArgument = a;
        },
        u"Insert new object into scene");
    // Reads as 1 in the scene editing mode and 0 in any other, while a written number goes to
    // SetEditMode unchanged.
    r.IntVar(
        u"obj.edit", [w](int32_t* out) { *out = w->mEditMode == kEditScene ? 1 : 0; },
        [w](int32_t v) { w->SetEditMode(v); }, u"Enable scene editing");
    r.Text(u"obj.look_at", [w](const WString& a) { w->LookAtSelection(a); }, u"Move camera to selected object");
    r.FloatVar(u"vid.slopescaledepthbias", &world.mSlopeScaleDepthBias, u"Slope Scale Depth Bias");
    r.FloatVar(u"vid.depthbias", &world.mDepthBias, u"Depth Bias");
    r.FloatVar(
        u"obj.rotate", [w](float* out) { *out = w->GetSelectionAngle(); }, [w](float v) { w->SetSelectionAngle(v); },
        u"Rotate selected object");
    // Goes to the console directly because Registrar has no form for string variables. The name is
    // given only when exactly one object is selected, otherwise the text is empty; writes are
    // ignored.
    console.AddVariableString(
        String(u"obj.id"), w,
        [w](WString* out) {
            CEditSelection& s = w->GetSelection();
            *out = s.GetCount() == 1 ? s.GetNext(nullptr)->GetName().str() : WString();
        },
        [](const WString&) {}, u"Get selected object id", 1, 0);
    // With nothing selected the mode is stored as 0 whatever was typed; with a selection the
    // number is kept as it is.
    r.IntVar(
        u"obj.move", [w](int32_t* out) { *out = w->mMoveObjects; },
        [w](int32_t v) { w->mMoveObjects = w->GetSelection().IsEmpty() ? 0 : v; }, u"Enable object moving");
    r.Int(
        u"obj.freeze",
        [w](int32_t a) {
            // Argument 0 is the one that acts, as in many of the entries below; others are
            // ignored.
            if (a != 0)
                return;
            // Freeze first, then clear: the other way round there would be no selected objects
            // left to freeze.
            w->GetSelection().SetFrozenAll(true);
            w->GetSelection().Clear();
        },
        u"Freeze selected objects");
    // Raises the request whatever the argument is; the picture is not taken inside the handler.
    r.Int(u"HQSS", [w](int32_t) { w->mHqScreenshot = 1; }, u"HQ Screen Shot");
    r.Int(
        u"obj.unfreeze",
        [w](int32_t a) {
            // Walks all of the world's objects, not the selection, since obj.freeze has dropped
            // the frozen ones from it.
            if (a == 0)
                for (CWorldObject* o : w->GetObjects()) o->SetFrozen(false);
        },
        u"Unfreeze all objects");
    r.Int(u"obj.copy", [w](int32_t a) { w->CopySelection(a); }, u"Copy selected objects to clipboard");
    r.Int(
        u"obj.paste",
        [w](int32_t) {
            w->mPendingAction = kPendingPaste;
            // Paste takes no name, so one left by an earlier obj.insert or obj.pastefromfile must
            // not stay beside this action.
            w->mPendingArgument.clear();
        },
        u"Paste selected objects from clipboard");
    r.Int(u"obj.copyfrompivot", [w](int32_t a) { w->CopyFromPivot(a); }, u"", 0);
    r.Text(u"obj.pasteto", [w](const WString& a) { w->PasteTo(a); },
           u"Paste selected objects from clipboard to defined position");
    r.Int(u"obj.delete", [w](int32_t a) { w->DeleteSelection(a); }, u"Delete selected objects");
    r.Int(
        u"obj.movemode",
        [w](int32_t a) {
            if (a != 0)
                return;
            // Switches first and then forces 0 on an empty selection, so the mode can be left at
            // any time but entered only with something selected.
            w->mMoveObjects = w->mMoveObjects == 0 ? 1 : 0;
            if (w->GetSelection().IsEmpty())
                w->mMoveObjects = 0;
        },
        u"Switch to object moving mode");
    // Makes a handler for one fixed step, which it keeps by value because the handler outlives
    // this call. It acts on arguments 0 and 2 and needs a selection: at an angle of 30,
    // obj.rotLeft asks for 45 and obj.rotRight for 15.
    auto turn = [w](float step) {
        return [w, step](int32_t a) {
            if ((a != 0 && a != 2) || w->GetSelection().IsEmpty())
                return;
            w->SetSelectionAngle(w->GetSelectionAngle() + step);
        };
    };
    r.Int(u"obj.rotLeft", turn(15.0f), u"Rotate object left");
    r.Int(u"obj.rotRight", turn(-15.0f), u"Rotate object right");
    // Makes the three height handlers. A dz of 0 is not a step but the sign for putting objects on
    // the ground; twoToo lets argument 2 act as well as 0. An object at z 12 over ground at 8 goes
    // to 13 with obj.moveUp, 11 with obj.moveDown and 8 with obj.moveZero.
    auto lift = [w](float dz, bool twoToo) {
        return [w, dz, twoToo](int32_t a) {
            if (a != 0 && !(twoToo && a == 2))
                return;
            CEditSelection& s = w->GetSelection();
            for (CWorldObject* o = s.GetNext(nullptr); o; o = s.GetNext(o)) {
                Vector3 p = o->GetPosition();
                // The ground is looked up under each object's own x and y, so a group dropped on a
                // slope ends at different heights, while a step up or down keeps their height
                // differences.
                p.z = dz == 0.0f ? GroundHeightAt(p.x, p.y) : p.z + dz;
                o->MoveTo(p);
                o->UpdateTransform();  // filed where it now is, or it is not drawn
            }
            // The objects are marked as changed only if there was something to move.
            if (!s.IsEmpty())
                w->SetObjectsChanged();
        };
    };
    r.Int(u"obj.moveUp", lift(1.0f, true), u"Move object up");
    r.Int(u"obj.moveDown", lift(-1.0f, true), u"Move object down");
    r.Int(u"obj.moveZero", lift(0.0f, false), u"Move object to terrain level");
    // The height is measured from the ground below the object, not from zero. Over ground at 8, an
    // object at z 10.5 reads 2.5, and writing 4 puts it at z 12. Unless exactly one object is
    // selected, it reads 0 and writes do nothing.
    r.FloatVar(
        u"obj.height",
        [w](float* out) {
            CEditSelection& s = w->GetSelection();
            if (s.GetCount() != 1) {
                *out = 0.0f;
                return;
            }
            const Vector3& p = s.GetNext(nullptr)->GetPosition();
            *out = p.z - GroundHeightAt(p.x, p.y);
        },
        [w](float v) {
            CEditSelection& s = w->GetSelection();
            if (s.GetCount() != 1)
                return;
            CWorldObject* o = s.GetNext(nullptr);
            Vector3 p = o->GetPosition();
            p.z = GroundHeightAt(p.x, p.y) + v;
            o->MoveTo(p);
            o->UpdateTransform();
            w->SetObjectsChanged();
        },
        u"Object height");
    // Axis 0 shifts x, anything else y. The number is an offset, so 10 takes x from 100 to 110.
    // Selection and freezing are not looked at, and z is kept, so objects do not follow the
    // terrain at their new place.
    auto shiftAll = [w](int axis) {
        return [w, axis](float d) {
            for (CWorldObject* o : w->GetObjects()) {
                Vector3 p = o->GetPosition();
                (axis == 0 ? p.x : p.y) += d;
                o->MoveTo(p);
                o->UpdateTransform();
            }
            w->SetObjectsChanged();
        };
    };
    r.Float(u"obj.allmovex", shiftAll(0), u"Move ALL objects x by param");
    r.Float(u"obj.allmovey", shiftAll(1), u"Move ALL objects y by param");
    // Held as a double but passed through the console as a float, hence the conversions both ways.
    r.FloatVar(
        u"player.bonus", [&values](float* out) { *out = float(values.playerBonus); },
        [&values](float v) { values.playerBonus = double(v); }, u"Player bonus");
    // Saves under a fixed name and only for argument 0; obj.savefile calls the same method with a
    // name of the user's choice.
    r.Int(
        u"obj.save",
        [w](int32_t a) {
            if (a == 0)
                w->SaveObjectsFile(u"objects.dat");
        },
        u"Save objects to file", kFlagWritesFiles);
    r.Int(
        u"obj.load",
        [w](int32_t a) {
            if (a == 0)
                w->LoadObjectsFile(u"objects.dat");
        },
        u"Reload objects from file");
    r.Int(
        u"load.auto",
        [w](int32_t a) {
            if (a == 0)
                SaveGameLoadLatest(*w, CSaveGameInfo::kAuto);
        },
        u"Auto load AI from file");
    r.Int(
        u"load.quick",
        [w](int32_t a) {
            if (a == 0)
                SaveGameLoadLatest(*w, CSaveGameInfo::kQuick);
        },
        u"Quick load AI from file");
    r.Text(u"load.user", [w](const WString& name) { SaveGameLoadUser(*w, name); }, u"", 0);
    r.Int(
        u"save.auto",
        [w](int32_t a) {
            if (a == 0)
                SaveGameSaveAuto(*w);
        },
        u"Auto save AI to file");
    r.Int(u"save.quick", [](int32_t) { SaveGameNotMade(u"save.quick"); }, u"Quick save AI to file");
    r.Text(u"save.user", [](const WString&) { SaveGameNotMade(u"save.user"); }, u"", 0);
    r.Text(u"save.erase_file", [](const WString& name) { SaveGameEraseFile(name); }, u"", 0);
    r.Int(u"lua.savetest", [](int32_t) {}, u"Test Lua save");
    // Called at this point, not at the end, so that these two entries keep their place in the
    // order.
    RegisterProfilerCommands(console);  // vtune.resume, vtune.pause
    r.Int(
        u"unit.delete",
        [&units](int32_t id) {
            if (units.deleteUnit)
                units.deleteUnit(id);
            else
                NotAvailable(u"unit.delete");
        },
        u"Deletes unit");
    r.Text(u"obj.savefile", [w](const WString& a) { w->SaveObjectsFile(a); }, u"Save objects to file",
           kFlagWritesFiles);
    r.Text(u"obj.savexml", [w](const WString& a) { w->ExportLevel(a); }, u"Save objects to XML file",
           kFlagWritesFiles);
    r.Text(u"lua.savefile", [w](const WString& a) { w->SaveScriptState(a); }, u"Save LUA state to file",
           kFlagWritesFiles);
    r.Text(u"obj.copytofile", [w](const WString& a) { w->CopyObjectsToFile(a); }, u"Save clipboard to file",
           kFlagWritesFiles);
    // Waits in the shared pending fields like obj.insert, whereas obj.pastefromfileto calls the
    // world at once.
    r.Text(
        u"obj.pastefromfile",
        [w](const WString& a) {
            w->mPendingAction = kPendingPasteFromFile;
            w->mPendingArgument = a;
        },
        u"Paste objects from file");
    r.Text(u"obj.pastefromfileto", [w](const WString& a) { w->PasteObjectsFromFileTo(a); },
           u"Paste objects from file to point");
    r.FloatVar(u"obj.gap", &world.mObjectGap, u"", 0);
    r.Text(u"obj.group", [w](const WString& a) { w->GroupSelection(a); }, u"Group objects");
    r.Text(u"obj.ungroup", [w](const WString& a) { w->UngroupSelection(a); }, u"Ungroup objects");
    r.Text(u"obj.ungroupall", [w](const WString& a) { w->UngroupAll(a); }, u"Ungroup all objects");
    r.Text(u"sm.save", [w](const WString&) { w->SaveTargetImages(); }, u"Save shadow map to file", kFlagWritesFiles);
    r.Text(u"obj.loadfile", [w](const WString& a) { w->LoadObjectsFile(a); }, u"Reload objects from file");
    r.Text(u"obj.mergefile", [w](const WString& a) { w->MergeObjectsFile(a); }, u"Merge objects from file");
    r.Int(u"show.cmdmenu", [](int32_t) {}, u"Show/Hide Command menu");
    // Row i names mRenderFlags[i], so the rows must follow the order of the flags: render.Trees,
    // row 3, switches flag 3. Raising kRenderFlags needs a new row too, or the loop below would
    // register an entry with null texts.
    static const char16_t* const kRender[CWorld::kRenderFlags][2] = {
        {u"render.Terrain", u"Terrain render enable/disable"},
        {u"render.Decals", u"Decals render enable/disable"},
        {u"render.Objects", u"Objects render enable/disable"},
        {u"render.Trees", u"Trees render enable/disable"},
        {u"render.PS", u"PS render enable/disable"},
        {u"render.Particles", u"Particles render enable/disable"},
        {u"render.Confirmations", u"Confirmations render enable/disable"},
        {u"render.Water", u"Water render enable/disable"},
        {u"render.Weather", u"Weather render enable/disable"},
        {u"render.Units", u"Units render enable/disable"},
        {u"render.PathsMarkers", u"Paths markers render enable/disable"}};
    for (int i = 0; i < CWorld::kRenderFlags; ++i)
        r.IntVar(kRender[i][0], &world.mRenderFlags[i], kRender[i][1]);
    r.FloatVar(u"fog.start", &world.mFogStart, u"Fog start distance");
    r.FloatVar(u"fog.end", &world.mFogEnd, u"Fog end distance");
    // Held within -1 to 1: 1.5 is stored as 1 and -4 as -1.
    r.FloatVar(
        u"shadow.focus_pct", [&values](float* out) { *out = values.shadowFocusPercent; },
        [&values](float v) { values.shadowFocusPercent = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); },
        u"Shadow focus %");
    // Held within 10 to 500: 3 becomes 10, 800 becomes 500 and 120 stays.
    r.FloatVar(
        u"shadow.focus_dist", [&values](float* out) { *out = values.shadowFocusDistance; },
        [&values](float v) { values.shadowFocusDistance = v < 10.0f ? 10.0f : (v > 500.0f ? 500.0f : v); },
        u"Shadow focus distance");
    r.IntVar(u"MAP", &world.mMapMode, u"Render map mode");
    r.Text(u"tl.save", [w](const WString&) { w->SaveLightImage(); }, u"Save light map to file", kFlagWritesFiles);
    r.Int(u"world.inctimescale", [](int32_t) {}, u"Increase world timescale");
    r.Int(u"world.dectimescale", [](int32_t) {}, u"Decrease world timescale");
    r.Int(
        u"world.normtimescale",
        [w](int32_t a) {
            if (a == 0)
                w->mClock.ResetRate();
        },
        u"Normalize world timescale");
    // Works on the same clock rate that world.normtimescale resets. The rate is a double, narrowed
    // to float for reading.
    r.FloatVar(
        u"world.timescale", [w](float* out) { *out = float(w->mClock.mRate); },
        [w](float v) { w->mClock.mRate = double(v); }, u"Set/Get world timescale");
    r.Text(
        u"covers.total_count",
        [&units](const WString&) {
            // NotAvailable returns void, so returning its call logs the message and leaves before
            // the null hook is used.
            if (!units.coverCount)
                return NotAvailable(u"covers.total_count");
            CLogger::Instance().Write(String(Format(u"Covers: %d\n", units.coverCount())), kLogMain);
        },
        u"Count of all covers");
    // The count is asked from the hook each time the command runs; its text argument is ignored.
    r.Text(
        u"covers.frustum_count",
        [&units](const WString&) {
            if (!units.coversInFrustum)
                return NotAvailable(u"covers.frustum_count");
            CLogger::Instance().Write(String(Format(u"Covers in frustum: %d\n", units.coversInFrustum())),
                                      kLogMain);
        },
        u"Count of covers in frustum");
}
