/*
 * Stands in for the engine behind the editor: calls turn into lines of text in one log, and
 * answers come from public fields and a table keyed by slot name. A test fills those fields, lets
 * the editor run, then reads the log, usually through a filter by name. Task ends go back through
 * the listener the editor has set, from inside the starting slot unless the test holds them, so
 * the listener must be set before a task starts. A few setters write into the fields their getters
 * read, so the editor sees its own change; the others leave the test's values alone.
 */
#pragma once
// A recording engine: every slot the editor calls is written down as
// "Name(arg, arg, ...)", and answers what the test set (0 by default). Only
// for what the real engine cannot show yet (slots not built, sub-editors of
// later issues) and for the routing tables.

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "Editor/Controls.h"
#include "Editor/EngineRecords.h"

// Holds plain public state without a lock, so the test may change a field between two calls and
// the next call sees it. The object has to outlive the editor that was given its address;
// PanelFixture destroys the editor in its destructor body, before its engine member goes.
class CRecordingEngine final : public CEngine {
public:
    // ---- what the test sets
    QMap<QString, int32_t> answers;  // by slot name
    bool ready = false;
    // SetMapBorder is logged but does not write here, so GetMapBorder keeps giving the test's
    // value.
    float mapSize = 0.0f, mapBorder = 0.0f;
    // GetCursorAndCamera hands out all three. MoveCameraTo overwrites the x and y of eye, so a
    // test that compares the eye later must allow for earlier moves.
    Vector3 cursor, eye, direction;
    // The level tasks do not write here: after a LoadLevel the editor still reads what the test
    // put in, so a test that wants the new level's data sets it itself.
    LevelInfo levelInfo{};
    // This and the other list and tree heads below are borrowed: nothing here deletes them, and
    // the test keeps the nodes alive as long as the editor may ask for them.
    LevelListNode* levelList = nullptr;
    NameTreeNode* textureTree = nullptr;
    // Indexed by object category, 0 to 2. PanelFixture fills 0 and 1, so category 2 answers null
    // there.
    NameTreeNode* objectTrees[3] = {};
    UnitListNode* unitList = nullptr;
    SoundListNode* soundList = nullptr;
    std::vector<std::u16string> styles;
    // Given out by GetDecalParams only while answers holds a nonzero "GetDecalParams"; cover,
    // trigger, point, object and unit wait for their own getter's answer in the same way. Filling
    // the record alone shows the editor nothing.
    DecalParams decal{};
    CoverParams cover{};
    TriggerParams trigger{};
    StrategicPointParams point{};
    StaticObjectParams object{};
    EditorUnitInfo unit{};
    // Shared by PickSound, which needs a nonzero answer to give it out, and GetSelectedSound,
    // which gives it out regardless.
    SoundEmitterInfo picked{};
    // Start answers at once with OnTaskDone (task 0) unless this is false.
    bool finishStart = true;
    // Level tasks finish at once with this result unless set to hold.
    bool holdTasks = false;
    // Used by the level tasks alone; the task that Start ends reports S_OK whatever is set here.
    HRESULT taskResult = S_OK;
    CEngineListener* listener = nullptr;

    // ---- what the editor did
    QStringList calls;
    // Empties the log and nothing else: answers, records and the listener stay, so a test can drop
    // the start-up calls and go on with the same set-up.
    void Clear() { calls.clear(); }
    // The calls whose name is one of names, in order.
    QStringList Only(const QStringList& names) const {
        // Compares the whole text before the first bracket, so "SetDecalParams(null)" is found by
        // "SetDecalParams" but not by "SetDecal". Record puts a bracket into each line, so indexOf
        // finds one.
        QStringList out;
        for (const QString& c : calls)
            if (names.contains(c.left(c.indexOf(QLatin1Char('(')))))
                out << c;
        return out;
    }
    // Ends a held task as the engine's thread would.
    void FinishTask(int32_t task, HRESULT result = S_OK) {
        // Calls the listener on the caller's own thread, so OnTaskDone has returned by the time
        // this does. The program may still have to take the end from its event loop, which is why
        // PanelFixture::Finish waits afterwards.
        EngineTaskResult r;
        r.task = task;
        r.result = result;
        // Without a listener the end is dropped, not kept for one set later.
        if (listener)
            listener->OnTaskDone(r);
    }

    // Six significant digits: 0.1f gives "0.1" in spite of its float error, and 1234567 gives
    // "1.23457e+06". Two values that differ only past the sixth digit look the same in the log.
    static QString F(float v) { return QString::number(double(v), 'g', 6); }
    // The quotes keep an empty text, written as "", apart from a null pointer, written as the bare
    // word null.
    static QString T(const char16_t* t) {
        return t ? QStringLiteral("\"") + QString::fromUtf16(t) + QStringLiteral("\"") : QStringLiteral("null");
    }
    // A bonus of 0.5 with state 1 reads "cover 0.5 1". Tests compare these texts, so changing the
    // wording or order in a Rec breaks their expected lines.
    static QString Rec(const CoverParams* p) {
        return p ? QStringLiteral("cover %1 %2").arg(F(p->bonus)).arg(p->state) : QStringLiteral("null");
    }
    // The order is step, stretch, then vScale before uScale; an expected line has to keep V ahead
    // of U.
    static QString Rec(const DecalParams* p) {
        return p ? QStringLiteral("decal %1 %2 %3 %4").arg(F(p->step), F(p->stretch), F(p->vScale), F(p->uScale))
                 : QStringLiteral("null");
    }
    // The object's name is not part of this text; PlaceObject logs the name it is given as a
    // separate argument.
    static QString Rec(const StaticObjectParams* p) {
        return p ? QStringLiteral("object %1 %2 %3 %4 %5")
                       .arg(p->category)
                       .arg(p->damageState)
                       .arg(p->opaqueAreas)
                       .arg(p->vehicleAreas)
                       .arg(p->soldierAreas)
                 : QStringLiteral("null");
    }
    static QString Rec(const EditorUnitInfo* p) {
        // Qt reads %10 as marker ten, not as %1 and a zero, so filling %1 leaves it alone.
        return p ? QStringLiteral("unit %1 %2 side %3 kind %4 values %5 %6 %7 %8 %9 %10")
                       .arg(T(p->name), T(p->typeString1))
                       .arg(p->side)
                       .arg(p->kind)
                       .arg(p->percentages[0])
                       .arg(p->percentages[1])
                       .arg(p->percentages[2])
                       .arg(p->percentages[3])
                       .arg(p->percentages[4])
                       .arg(p->setting)
                 : QStringLiteral("null");
    }
    // Radius and both sizes are written whatever the shape, so values left over from another shape
    // show up too.
    static QString Rec(const TriggerParams* p) {
        if (!p)
            return QStringLiteral("null");
        return QStringLiteral("trigger %1 shape %2 side %3 player %4 geometry %5 %6 %7 mask %8")
            .arg(T(p->name))
            .arg(p->shape)
            .arg(p->side)
            .arg(p->player)
            .arg(F(p->radius), F(p->sizeA), F(p->sizeB))
            .arg(p->unitMask);
    }
    static QString Rec(const StrategicPointParams* p) {
        if (!p)
            return QStringLiteral("null");
        // All six texts go in through one arg call, so a name that itself holds something like
        // "%2" is left as it is.
        return QStringLiteral("point %1 %2 %3 food %4 ammo %5 fuel %6")
            .arg(T(p->name), T(p->objectId), T(p->screenShot), F(p->food), F(p->ammo), F(p->fuel));
    }
    static QString Rec(const SoundEmitterInfo* p) {
        // The marker is compared by address before any field is read, since it stands for the
        // current selection and not for a record to look into.
        if (p == kPreviewSelectedSound)
            return QStringLiteral("selected");
        return p ? QStringLiteral("sound %1 %2 %3 %4").arg(T(p->name)).arg(p->soundIndex).arg(p->period).arg(p->dispersion)
                 : QStringLiteral("null");
    }
    static QString Rec(const LevelInfo* p) {
        return p ? QStringLiteral("level %1 mode %2 size %3 players %4 format %5")
                       .arg(T(p->name))
                       .arg(p->mode)
                       .arg(p->sizeIndex)
                       .arg(p->players)
                       .arg(p->newFormat)
                 : QStringLiteral("null");
    }
    // Tells only whether a tree was passed, not which one; the same goes for the unit list below.
    static QString Rec(const NameTreeNode* p) { return p ? QStringLiteral("tree") : QStringLiteral("null"); }
    static QString Rec(const UnitListNode* p) { return p ? QStringLiteral("list") : QStringLiteral("null"); }

    // Makes one line, such as "PickSound(1, 10, 20, null)", or "Shutdown()" for no arguments. The
    // arguments are already text here, so a record changed after the call does not change its
    // line.
    void Record(const QString& name, const QStringList& args) {
        calls << name + QStringLiteral("(") + args.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    // A name the test never set gives 0: false from the bool slots and no picture from the minimap
    // slots. The key need not be a slot; LevelTask also looks up names ending in "Refused".
    int32_t Answer(const QString& name) const { return answers.value(name, 0); }

    // ---- slots answered by hand
    bool Start(int32_t pw, int32_t ph, int32_t mw, int32_t mh) override {
        Record(QStringLiteral("Start"), {QString::number(pw), QString::number(ph), QString::number(mw), QString::number(mh)});
        // The end arrives before Start returns, so the listener must be set by then. With
        // finishStart false the test has to call FinishTask(kTaskInitialise) itself.
        if (finishStart)
            FinishTask(kTaskInitialise);
        return true;
    }
    void Shutdown() override { Record(QStringLiteral("Shutdown"), {}); }
    // Frames land in the log among the other calls, so a test should compare the result of Only
    // and not the whole of calls.
    void RenderFrame() override { Record(QStringLiteral("RenderFrame"), {}); }
    void SetListener(CEngineListener* l) override {
        listener = l;
        Record(QStringLiteral("SetListener"), {l ? QStringLiteral("app") : QStringLiteral("null")});
    }
    // Not logged, and neither are the map size, border, level info and list getters below, so how
    // often the editor asks them never shows in a comparison.
    bool IsReady() override { return ready; }
    void GetCursorAndCamera(Vector3* p, Vector3* e, Vector3* d) override {
        Record(QStringLiteral("GetCursorAndCamera"), {});
        *p = cursor;
        *e = eye;
        *d = direction;
    }
    float GetMapSize() override { return mapSize; }
    float GetMapBorder() override { return mapBorder; }
    void FillStyleCombo(std::vector<std::u16string>* texts) override {
        Record(QStringLiteral("FillStyleCombo"), {});
        *texts = styles;
    }
    void GetLevelInfo(LevelInfo* info) override { *info = levelInfo; }
    LevelListNode* GetLevelList() override { return levelList; }
    NameTreeNode* GetTextureTree() override { return textureTree; }
    // A category outside 0 to 2 gives null instead of reading past the array.
    NameTreeNode* GetObjectTree(int32_t c) override { return c >= 0 && c < 3 ? objectTrees[c] : nullptr; }
    UnitListNode* GetUnitList() override { return unitList; }
    SoundListNode* GetSoundList() override { return soundList; }
    // Makes a 128 by 128 picture of one colour, 65536 bytes at four a pixel. No pointer to it is
    // kept here, so whoever receives the image owns it.
    static EngineImage* Picture(uint32_t argb) {
        auto* image = new EngineImage;
        image->width = 128;
        image->height = 128;
        image->pixels.resize(128 * 128 * 4);
        for (size_t i = 0; i < 128 * 128; ++i)
            std::memcpy(image->pixels.data() + i * 4, &argb, 4);
        return image;
    }
    EngineImage* GetMaterialPreview(int32_t index) override {
        Record(QStringLiteral("GetMaterialPreview"), {QString::number(index)});
        // The index sets the colour, so pictures of different materials can be told apart: 1 gives
        // 0xFF000028 and 2 gives 0xFF000050. From 7 on (280, or 0x118) the value runs over from
        // blue into green.
        return Picture(0xFF000000u | uint32_t(index * 40));
    }
    EngineImage* GetTexturePreview(const char16_t* name) override {
        Record(QStringLiteral("GetTexturePreview"), {T(name)});
        // One colour for all names; which texture was asked for shows only in the log.
        return Picture(0xFF204080u);
    }
    EngineImage* GetModelPreview(const char16_t* name, int32_t category) override {
        Record(QStringLiteral("GetModelPreview"), {T(name), QString::number(category)});
        return Picture(0xFF806040u);
    }
    EngineImage* GetMinimap() override {
        Record(QStringLiteral("GetMinimap"), {});
        // Null until the test sets a nonzero answer. The colour differs from DrawMinimap's, so a
        // shown picture tells which of the two slots it came from.
        return Answer(QStringLiteral("GetMinimap")) ? Picture(0xFF408020u) : nullptr;
    }
    bool GetDecalParams(DecalParams* p) override {
        Record(QStringLiteral("GetDecalParams"), {});
        const bool ok = Answer(QStringLiteral("GetDecalParams")) != 0;
        // A null p is allowed here and merely asks whether a decal is selected. The getters below
        // write through p unchecked when their answer is nonzero.
        if (ok && p)
            *p = decal;
        return ok;
    }
    bool GetCover(CoverParams* p) override {
        Record(QStringLiteral("GetCover"), {});
        const bool ok = Answer(QStringLiteral("GetCover")) != 0;
        if (ok)
            *p = cover;
        return ok;
    }
    int32_t GetTrigger(TriggerParams* p) override {
        Record(QStringLiteral("GetTrigger"), {});
        // Returned as it stands, not cut down to 0 or 1, so a test can pass other codes through.
        // With 0 the caller's record is left untouched.
        const int32_t ok = Answer(QStringLiteral("GetTrigger"));
        if (ok)
            *p = trigger;
        return ok;
    }
    int32_t GetStrategicPoint(StrategicPointParams* p) override {
        Record(QStringLiteral("GetStrategicPoint"), {});
        const int32_t ok = Answer(QStringLiteral("GetStrategicPoint"));
        if (ok)
            *p = point;
        return ok;
    }
    int32_t GetSelectedObject(StaticObjectParams* p) override {
        Record(QStringLiteral("GetSelectedObject"), {});
        const int32_t ok = Answer(QStringLiteral("GetSelectedObject"));
        // Copied field by field because category is left out: the caller's record keeps the
        // category it came with.
        if (ok) {
            p->damageState = object.damageState;
            p->opaqueAreas = object.opaqueAreas;
            p->vehicleAreas = object.vehicleAreas;
            p->soldierAreas = object.soldierAreas;
            p->name = object.name;
        }
        return ok;
    }
    int32_t GetSelectedUnit(EditorUnitInfo* p) override {
        Record(QStringLiteral("GetSelectedUnit"), {});
        const int32_t ok = Answer(QStringLiteral("GetSelectedUnit"));
        if (ok)
            *p = unit;
        return ok;
    }
    bool PickSound(int32_t keys, int32_t x, int32_t y, SoundEmitterInfo* info) override {
        // Logged before info is filled, so the line shows what the editor passed in, not what it
        // got back.
        Record(QStringLiteral("PickSound"), {QString::number(keys), QString::number(x), QString::number(y), Rec(info)});
        if (Answer(QStringLiteral("PickSound")))
            *info = picked;
        // True whether or not a sound was hit; the answer decides only if info is overwritten.
        return true;
    }
    void GetSelectedSound(SoundEmitterInfo* info) override {
        Record(QStringLiteral("GetSelectedSound"), {});
        *info = picked;
    }
    int32_t RenameTrigger(const char16_t* name) override {
        // The name in trigger stays as it was, so a later GetTrigger still gives the old one
        // unless the test changes it.
        Record(QStringLiteral("RenameTrigger"), {T(name)});
        return Answer(QStringLiteral("RenameTrigger"));
    }
    EngineImage* DrawMinimap() override {
        Record(QStringLiteral("DrawMinimap"), {});
        return Answer(QStringLiteral("DrawMinimap")) ? Picture(0xFF204020u) : nullptr;
    }
    // The shared body of the three level slots, not a slot itself. False means that no task began
    // and no end will come; true means it has ended already or is held.
    bool LevelTask(const QString& name, int32_t task, const LevelInfo* info) {
        Record(name, {Rec(info)});
        // The key is the slot's name plus "Refused": answers["SaveLevelRefused"] = 1 makes
        // SaveLevel return false, though the call is still logged.
        if (Answer(name + QStringLiteral("Refused")))
            return false;
        // Unless held, the listener hears the end before the slot returns true. A held task waits
        // until the test calls FinishTask with the same task number.
        if (!holdTasks)
            FinishTask(task, taskResult);
        return true;
    }
    // The listener argument is ignored here and in the next two slots; the end goes to the one
    // given to SetListener.
    bool CreateLevel(const LevelInfo* info, CEngineListener*) override {
        return LevelTask(QStringLiteral("CreateLevel"), kTaskCreateLevel, info);
    }
    bool LoadLevel(const LevelInfo* info, CEngineListener*) override {
        return LevelTask(QStringLiteral("LoadLevel"), kTaskLoadLevel, info);
    }
    bool SaveLevel(const LevelInfo* info, CEngineListener*) override {
        return LevelTask(QStringLiteral("SaveLevel"), kTaskSaveLevel, info);
    }

    // ---- every other slot: written down, answered from the table
    bool InitMath() override { Record(QStringLiteral("InitMath"), {}); return Answer(QStringLiteral("InitMath")) != 0; }
    void Nop() override { Record(QStringLiteral("Nop"), {}); }
    void SetEditorFlag(int32_t value) override { Record(QStringLiteral("SetEditorFlag"), {QString::number(value)}); }
    void ToggleGroup() override { Record(QStringLiteral("ToggleGroup"), {}); }
    void MoveCameraTo(float x, float y) override {
        Record(QStringLiteral("MoveCameraTo"), {F(x), F(y)});
        // As the engine: the eye goes over the point at its height.
        eye.x = x;
        // With the eye at (1, 2, 30), MoveCameraTo(10, 20) leaves it at (10, 20, 30); cursor and
        // direction do not follow.
        eye.y = y;
    }
    // The window is logged as "view" for any non-null pointer, and the eye does not move.
    bool CameraInput(AWindow* window, int32_t type, int32_t dx, int32_t dy, int32_t wheel, int32_t unused) override { Record(QStringLiteral("CameraInput"), {window ? QStringLiteral("view") : QStringLiteral("null"), QString::number(type), QString::number(dx), QString::number(dy), QString::number(wheel), QString::number(unused)}); return Answer(QStringLiteral("CameraInput")) != 0; }
    void SetMapBorder(float value) override { Record(QStringLiteral("SetMapBorder"), {F(value)}); }
    void UpdateCursor(int32_t keys, int32_t x, int32_t y) override { Record(QStringLiteral("UpdateCursor"), {QString::number(keys), QString::number(x), QString::number(y)}); }
    int32_t EndDrag(int32_t keys, int32_t x, int32_t y) override { Record(QStringLiteral("EndDrag"), {QString::number(keys), QString::number(x), QString::number(y)}); return Answer(QStringLiteral("EndDrag")); }
    void SetEditMask(int32_t mask) override { Record(QStringLiteral("SetEditMask"), {QString::number(mask)}); }
    void SelectBrushMaterial(int32_t material) override { Record(QStringLiteral("SelectBrushMaterial"), {QString::number(material)}); }
    int32_t PlaceUnit(char16_t* typeName, EditorUnitInfo* info) override { Record(QStringLiteral("PlaceUnit"), {T(typeName), Rec(info)}); return Answer(QStringLiteral("PlaceUnit")); }
    int32_t SelectUnit(int32_t keys, int32_t x, int32_t y) override { Record(QStringLiteral("SelectUnit"), {QString::number(keys), QString::number(x), QString::number(y)}); return Answer(QStringLiteral("SelectUnit")); }
    // The selected unit takes the record, as the engine's does.
    int32_t SetSelectedUnits(const EditorUnitInfo* info) override {
        Record(QStringLiteral("SetSelectedUnits"), {Rec(info)});
        // Null changes nothing but is logged. The copy does not depend on the answer, yet
        // GetSelectedUnit gives it back only while its own answer is nonzero.
        if (info)
            unit = *info;
        return Answer(QStringLiteral("SetSelectedUnits"));
    }
    void SetPaintBrush(float radius, float pressure) override { Record(QStringLiteral("SetPaintBrush"), {F(radius), F(pressure)}); }
    void StopPaintBrush() override { Record(QStringLiteral("StopPaintBrush"), {}); }
    void SetHeightBrush(float radius, float strength, int32_t type) override { Record(QStringLiteral("SetHeightBrush"), {F(radius), F(strength), QString::number(type)}); }
    void StopHeightBrush() override { Record(QStringLiteral("StopHeightBrush"), {}); }
    bool ApplyBrush(int32_t button, int32_t x, int32_t y) override { Record(QStringLiteral("ApplyBrush"), {QString::number(button), QString::number(x), QString::number(y)}); return Answer(QStringLiteral("ApplyBrush")) != 0; }
    void SetDecalKind(const char16_t* kind) override { Record(QStringLiteral("SetDecalKind"), {T(kind)}); }
    void EnableDecalEditing(int32_t on) override { Record(QStringLiteral("EnableDecalEditing"), {QString::number(on)}); }
    int32_t DecalMouseDown(int32_t keys, int32_t x, int32_t y) override { Record(QStringLiteral("DecalMouseDown"), {QString::number(keys), QString::number(x), QString::number(y)}); return Answer(QStringLiteral("DecalMouseDown")); }
    int32_t DecalMouseUp(int32_t keys, int32_t x, int32_t y) override { Record(QStringLiteral("DecalMouseUp"), {QString::number(keys), QString::number(x), QString::number(y)}); return Answer(QStringLiteral("DecalMouseUp")); }
    int32_t DecalNewMouseDown(int32_t keys, int32_t x, int32_t y) override { Record(QStringLiteral("DecalNewMouseDown"), {QString::number(keys), QString::number(x), QString::number(y)}); return Answer(QStringLiteral("DecalNewMouseDown")); }
    int32_t DecalMouseMove(int32_t keys, int32_t x, int32_t y) override { Record(QStringLiteral("DecalMouseMove"), {QString::number(keys), QString::number(x), QString::number(y)}); return Answer(QStringLiteral("DecalMouseMove")); }
    void SetDecalTexture(const char16_t* name, int32_t which) override { Record(QStringLiteral("SetDecalTexture"), {T(name), QString::number(which)}); }
    bool SetDecalParams(const DecalParams* params) override {
        // The copy hangs on the answer for "GetDecalParams", the return value on that for
        // "SetDecalParams". With only the first set to 1, a step of 2 is stored and read back
        // although this returns false.
        Record(QStringLiteral("SetDecalParams"), {Rec(params)});
        // As the engine: the selected decal, when there is one, takes the values.
        if (params && Answer(QStringLiteral("GetDecalParams")))
            decal = *params;
        return Answer(QStringLiteral("SetDecalParams")) != 0;
    }
    void CopyDecal() override { Record(QStringLiteral("CopyDecal"), {}); }
    void SetDecalPasteMode(int32_t on) override { Record(QStringLiteral("SetDecalPasteMode"), {QString::number(on)}); }
    int32_t PlaceObject(char16_t* name, const StaticObjectParams* params) override { Record(QStringLiteral("PlaceObject"), {T(name), Rec(params)}); return Answer(QStringLiteral("PlaceObject")); }
    int32_t SelectObject(int32_t keys, int32_t x, int32_t y) override { Record(QStringLiteral("SelectObject"), {QString::number(keys), QString::number(x), QString::number(y)}); return Answer(QStringLiteral("SelectObject")); }
    // Unlike the decal and unit setters, this does not update the stored record, so
    // GetSelectedObject goes on giving the test's values.
    int32_t SetSelectedObject(const StaticObjectParams* params) override { Record(QStringLiteral("SetSelectedObject"), {Rec(params)}); return Answer(QStringLiteral("SetSelectedObject")); }
    int32_t DragSelection(int32_t keys, int32_t x, int32_t y, int32_t units) override { Record(QStringLiteral("DragSelection"), {QString::number(keys), QString::number(x), QString::number(y), QString::number(units)}); return Answer(QStringLiteral("DragSelection")); }
    int32_t GenerateObjects(int32_t count, int32_t align, int32_t ignoreRelief, int32_t xAxis) override { Record(QStringLiteral("GenerateObjects"), {QString::number(count), QString::number(align), QString::number(ignoreRelief), QString::number(xAxis)}); return Answer(QStringLiteral("GenerateObjects")); }
    // Frees nothing: the nodes belong to the test, and the same head can be given out again.
    void FreeTree(NameTreeNode* tree) override { Record(QStringLiteral("FreeTree"), {Rec(tree)}); }
    void FreeList(UnitListNode* list) override { Record(QStringLiteral("FreeList"), {Rec(list)}); }
    // The selection is not cleared: GetDecalParams still reports a decal until the test sets its
    // answer back to 0. The other delete slots leave their answers alone too.
    void DeleteSelectedDecal() override { Record(QStringLiteral("DeleteSelectedDecal"), {}); }
    void DeleteSelectedObjects() override { Record(QStringLiteral("DeleteSelectedObjects"), {}); }
    void DeleteSelectedUnits() override { Record(QStringLiteral("DeleteSelectedUnits"), {}); }
    int32_t ZonesKey(int32_t key) override { Record(QStringLiteral("ZonesKey"), {QString::number(key)}); return Answer(QStringLiteral("ZonesKey")); }
    void DeleteCover() override { Record(QStringLiteral("DeleteCover"), {}); }
    int32_t TriggersKey(int32_t key) override { Record(QStringLiteral("TriggersKey"), {QString::number(key)}); return Answer(QStringLiteral("TriggersKey")); }
    int32_t StrategicPointsKey(int32_t key) override { Record(QStringLiteral("StrategicPointsKey"), {QString::number(key)}); return Answer(QStringLiteral("StrategicPointsKey")); }
    int32_t ZonesMouse(int32_t keys, int32_t x, int32_t y, int32_t kind) override { Record(QStringLiteral("ZonesMouse"), {QString::number(keys), QString::number(x), QString::number(y), QString::number(kind)}); return Answer(QStringLiteral("ZonesMouse")); }
    int32_t SetSubEditor(int32_t which, int32_t value) override { Record(QStringLiteral("SetSubEditor"), {QString::number(which), QString::number(value)}); return Answer(QStringLiteral("SetSubEditor")); }
    int32_t Nop69(int32_t value) override { Record(QStringLiteral("Nop69"), {QString::number(value)}); return Answer(QStringLiteral("Nop69")); }
    int32_t PlaceCover(const CoverParams* params) override { Record(QStringLiteral("PlaceCover"), {Rec(params)}); return Answer(QStringLiteral("PlaceCover")); }
    // The stored cover is not changed, nor is the trigger by SetTrigger below; the test sets the
    // field itself if the editor should read the new values back.
    int32_t SetCoverParams(const CoverParams* params) override { Record(QStringLiteral("SetCoverParams"), {Rec(params)}); return Answer(QStringLiteral("SetCoverParams")); }
    int32_t SetTrigger(const TriggerParams* params) override { Record(QStringLiteral("SetTrigger"), {Rec(params)}); return Answer(QStringLiteral("SetTrigger")); }
    int32_t PlaceTrigger(const TriggerParams* params, int32_t finish) override { Record(QStringLiteral("PlaceTrigger"), {Rec(params), QString::number(finish)}); return Answer(QStringLiteral("PlaceTrigger")); }
    int32_t SetStrategicPoint(int32_t value) override { Record(QStringLiteral("SetStrategicPoint"), {QString::number(value)}); return Answer(QStringLiteral("SetStrategicPoint")); }
    int32_t PlaceStrategicPoint(const StrategicPointParams* params, int32_t finish) override { Record(QStringLiteral("PlaceStrategicPoint"), {Rec(params), QString::number(finish)}); return Answer(QStringLiteral("PlaceStrategicPoint")); }
    bool IsSoundSelected() override { Record(QStringLiteral("IsSoundSelected"), {}); return Answer(QStringLiteral("IsSoundSelected")) != 0; }
    void PlaySoundPreview(const SoundEmitterInfo* info) override { Record(QStringLiteral("PlaySoundPreview"), {Rec(info)}); }
    bool DragSound(int32_t keys, int32_t x, int32_t y) override { Record(QStringLiteral("DragSound"), {QString::number(keys), QString::number(x), QString::number(y)}); return Answer(QStringLiteral("DragSound")) != 0; }
    bool PlaceSound(int32_t keys, int32_t x, int32_t y, const SoundEmitterInfo* info) override { Record(QStringLiteral("PlaceSound"), {QString::number(keys), QString::number(x), QString::number(y), Rec(info)}); return Answer(QStringLiteral("PlaceSound")) != 0; }
    void DeleteSelectedSound() override { Record(QStringLiteral("DeleteSelectedSound"), {}); }
};
