#pragma once
// Trigger actions: one step a mission trigger performs, made from an action
// template (ActionsEdit.h) whose text is a piece of Lua with parameter
// tokens. An action holds the parameter values, edits them through its
// console entries and input handlers, substitutes them into the template
// text and saves them in the level's Actions.bin (docs/formats/actions.md).
//
// Names put into the text (%name, %template) are substituted as the inside
// of a double-quoted Lua string (LuaText.h): the templates quote them, so a
// name can never end the string or add code.
//
// An action that is being edited is registered: its console entries and the
// world's editor registry under its template's name. It unregisters before
// it goes.

#include <cstdint>
#include <memory>
#include <string>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/math/Ground2d.h"
#include "Engine/math/Vector.h"
#include "Engine/terrain/InputListener.h"

class ActionTemplate;
class CEditOverlay;
class CSaveBuffer;
class CUnit;

class CAction : public CSignalReceiver, public AInputAdapter {
public:
    explicit CAction(const ActionTemplate* actionTemplate) : mTemplate(actionTemplate) {}
    ~CAction() override;
    CAction(const CAction&) = delete;
    CAction& operator=(const CAction&) = delete;

    // The template text with this action's values in place of its tokens.
    virtual WString GetText() const = 0;
    // On: Show. Off: Hide, then Unregister.
    virtual void SetEdit(int32_t on);
    virtual int32_t GetEdit() const { return mEdit; }
    virtual void Show() {}
    virtual void Hide() {}
    // 0 or the failed draw's result.
    virtual int32_t Render() { return 0; }
    // The listener joins the world's registry under the template's name and
    // becomes the active editor.
    virtual void Register();
    // Removes the console entries and the registration; the world's active
    // editor becomes "world" and its edit mode 0. Nothing when the action
    // is not registered.
    virtual void Unregister();
    virtual bool IsComplete() const = 0;
    // The action's record (no version, no length); false when it does not
    // fit or is cut short (the fields not read stay as they were), or when
    // a place, heading or speed it holds is no finite number (no unit is
    // made of it).
    virtual bool Save(CSaveBuffer& buffer) const = 0;
    // Reads the record alone: nothing is made of it until Realise.
    virtual bool Load(CSaveBuffer& buffer) = 0;
    // What a record read into a trigger's list makes beyond itself (a spawn
    // action's preview unit).
    virtual void Realise() {}

    // The text in the ANSI code page with indent tabs before every line (none
    // after a final line end), appended to out.
    void WriteText(std::string& out, int32_t indent) const;

    // Every occurrence of token in text replaced by value, searching on after
    // each inserted value (a value holding its own token is not replaced
    // again); whether there was one.
    static bool ReplaceAll(WString& text, std::u16string_view token, std::u16string_view value);
    static bool ReplaceInt(WString& text, std::u16string_view token, int32_t value);
    static bool ReplaceFloat(WString& text, std::u16string_view token, float value);

    const ActionTemplate* GetTemplate() const { return mTemplate; }
    bool IsRegistered() const { return mRegistered; }

protected:
    // The template's text, empty without a template.
    const WString& TemplateText() const;
    // The template's name as the registry and the console know it.
    String EditorName() const;
    void SetWorldEditMode(int32_t mode) const;

    const ActionTemplate* mTemplate;
    int32_t mEdit = 0;
    bool mRegistered = false;
};

// Spawns a squad or vehicle; a preview unit in the AI world shows where.
class CSpawnUnitAction : public CAction {
public:
    explicit CSpawnUnitAction(const ActionTemplate* actionTemplate) : CAction(actionTemplate) {}
    // Unregisters, then deletes the preview unit.
    ~CSpawnUnitAction() override;

    WString GetText() const override;
    void SetEdit(int32_t on) override;
    void Show() override;
    void Hide() override;
    void Register() override;
    bool IsComplete() const override { return Preview() != nullptr; }
    bool IsPlaced() const { return mPlaced; }
    bool Save(CSaveBuffer& buffer) const override;
    bool Load(CSaveBuffer& buffer) override;
    // A placed action's preview unit, hidden until the action is edited.
    void Realise() override;
    int32_t OnMouseAxis(const InputEvent& event) override;
    int32_t OnMouseDown(const InputEvent& event) override;

    // ---- the fields (the units editor fills them for its script)
    // False, logged and unchanged for a player the AI world does not have.
    bool SetPlayer(int32_t player);
    void SetUnitName(const WString& name) { mUnitName = name; }
    void SetPosition(double x, double y);
    // Degrees; turns the preview unit.
    void SetRotation(float degrees);
    // A new template recreates the preview unit when there is one.
    void SetTemplate(const WString& unitTemplate);
    // Clamped to 0..2 (none, squad, vehicle) and 0..6.
    void SetUnitType(int32_t type);
    void SetVehicleType(int32_t type);
    // Deletes the preview unit, then places a new one of the unit type
    // (none for type 0, nor when the template makes no unit, logged).
    void RecreateUnit();
    // The live preview unit, or null (also when the AI world was cleared).
    CUnit* Preview() const;

    int32_t GetPlayer() const { return mPlayer; }
    const Point2d& GetPosition() const { return mPosition; }
    float GetRotation() const { return mRotation; }
    const WString& GetUnitName() const { return mUnitName; }
    const WString& GetPositionText() const { return mPositionText; }
    const WString& GetRotationText() const { return mRotationText; }
    const WString& GetUnitTemplate() const { return mUnitTemplate; }
    int32_t GetUnitType() const { return mUnitType; }
    int32_t GetVehicleType() const { return mVehicleType; }

    // "%type" of a vehicle type: empty for 0, "_TypeTank" .. "_TypePlane".
    static const char16_t* TypeName(int32_t vehicleType);

private:
    void DeletePreview();

    int32_t mPlayer = 1;
    Point2d mPosition{0.0, 0.0};
    float mRotation = 0.0f;
    WString mUnitName;
    WString mPositionText;
    WString mRotationText;
    WString mUnitTemplate;
    int32_t mUnitType = 1;
    int32_t mVehicleType = 1;
    // Whether the action places a preview unit: kept and saved even while
    // the unit cannot be made or the AI world was emptied.
    bool mPlaced = false;
    CUnit* mPreview = nullptr;
    int32_t mPreviewId = -1;
    uint32_t mPreviewClear = 0;  // the AI world's clear count when it was made
};

// Moves a unit of the AI world to a finish point.
class CMoveUnitAction : public CAction {
public:
    explicit CMoveUnitAction(const ActionTemplate* actionTemplate);
    ~CMoveUnitAction() override;

    WString GetText() const override;
    void SetEdit(int32_t on) override;
    // The spawn actions of the triggers editor's current trigger.
    void Show() override;
    void Hide() override;
    // Tetrahedra at the unit and the finish, a line between their tips.
    int32_t Render() override;
    void Register() override;
    bool IsComplete() const override { return mUnitId != -1 && mFinish.x >= 0.0 && mFinish.y >= 0.0; }
    bool Save(CSaveBuffer& buffer) const override;
    bool Load(CSaveBuffer& buffer) override;
    int32_t OnMouseAxis(const InputEvent& event) override;
    int32_t OnMouseDown(const InputEvent& event) override;

    // An id that names no unit stores -1 and the texts "..." and ".../...".
    void SetUnit(int32_t id);
    // A negative coordinate means not set (finish text ".../...").
    void SetFinish(double x, double y);
    void SetMaxSpeed(float speed) { mMaxSpeed = speed; }
    void SetMoveByRoads(int32_t on) { mMoveByRoads = on; }

    int32_t GetUnitId() const { return mUnitId; }
    const Point2d& GetFinish() const { return mFinish; }
    float GetMaxSpeed() const { return mMaxSpeed; }
    int32_t GetMoveByRoads() const { return mMoveByRoads; }
    const WString& GetStartText() const { return mStartText; }
    const WString& GetFinishText() const { return mFinishText; }
    const WString& GetUnitName() const { return mUnitName; }

    // The tetrahedron marker of size s standing at (x, y, z), queued into the
    // overlay; its apex.
    static Vector3 DrawMarker(CEditOverlay& overlay, float x, float y, float z, float s, uint32_t colour);

private:
    CUnit* Unit() const;

    int32_t mUnitId = -1;
    Point2d mFinish{-1.0, -1.0};
    float mMaxSpeed = 0.0f;
    int32_t mMoveByRoads = 0;
    WString mStartText = u".../...";
    WString mFinishText = u".../...";
    WString mUnitName = u"...";
    std::unique_ptr<CEditOverlay> mOverlay;  // made at the first Render
};
