// The slots that wait for the editing interface: each does nothing yet.
#include "Engine/interface/EngineImpl.h"

void CEngineImpl::SetEditorFlag(int32_t) {}
void CEngineImpl::ToggleGroup() {}
void CEngineImpl::MoveCameraTo(float, float) {}
bool CEngineImpl::CameraInput(AWindow*, int32_t, int32_t, int32_t, int32_t, int32_t) { return false; }
void CEngineImpl::GetCursorAndCamera(Vector3*, Vector3*, Vector3*) {}
float CEngineImpl::GetMapSize() { return 0.0f; }
float CEngineImpl::GetMapBorder() { return 0.0f; }
void CEngineImpl::SetMapBorder(float) {}
void CEngineImpl::UpdateCursor(int32_t, int32_t, int32_t) {}
int32_t CEngineImpl::EndDrag(int32_t, int32_t, int32_t) { return 0; }
void CEngineImpl::SetEditMask(int32_t) {}
void CEngineImpl::FillStyleCombo(std::vector<std::u16string>*) {}
void CEngineImpl::SelectBrushMaterial(int32_t) {}
int32_t CEngineImpl::PlaceUnit(char16_t*, EditorUnitInfo*) { return 0; }
int32_t CEngineImpl::SelectUnit(int32_t, int32_t, int32_t) { return 0; }
int32_t CEngineImpl::GetSelectedUnit(EditorUnitInfo*) { return 0; }
int32_t CEngineImpl::SetSelectedUnits(const EditorUnitInfo*) { return 0; }
void CEngineImpl::SetPaintBrush(float, float) {}
void CEngineImpl::StopPaintBrush() {}
void CEngineImpl::SetHeightBrush(float, float, int32_t) {}
void CEngineImpl::StopHeightBrush() {}
bool CEngineImpl::ApplyBrush(int32_t, int32_t, int32_t) { return false; }
void CEngineImpl::SetDecalKind(const char16_t*) {}
void CEngineImpl::EnableDecalEditing(int32_t) {}
int32_t CEngineImpl::DecalMouseDown(int32_t, int32_t, int32_t) { return 0; }
int32_t CEngineImpl::DecalMouseUp(int32_t, int32_t, int32_t) { return 0; }
int32_t CEngineImpl::DecalNewMouseDown(int32_t, int32_t, int32_t) { return 0; }
int32_t CEngineImpl::DecalMouseMove(int32_t, int32_t, int32_t) { return 0; }
void CEngineImpl::SetDecalTexture(const char16_t*, int32_t) {}
bool CEngineImpl::GetDecalParams(DecalParams*) { return false; }
bool CEngineImpl::SetDecalParams(const DecalParams*) { return false; }
void CEngineImpl::CopyDecal() {}
void CEngineImpl::SetDecalPasteMode(int32_t) {}
int32_t CEngineImpl::PlaceObject(char16_t*, const StaticObjectParams*) { return 0; }
int32_t CEngineImpl::SelectObject(int32_t, int32_t, int32_t) { return 0; }
int32_t CEngineImpl::GetSelectedObject(StaticObjectParams*) { return 0; }
int32_t CEngineImpl::SetSelectedObject(const StaticObjectParams*) { return 0; }
int32_t CEngineImpl::DragSelection(int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t CEngineImpl::GenerateObjects(int32_t, int32_t, int32_t, int32_t) { return 0; }
void CEngineImpl::DeleteSelectedDecal() {}
void CEngineImpl::DeleteSelectedObjects() {}
void CEngineImpl::DeleteSelectedUnits() {}
int32_t CEngineImpl::ZonesKey(int32_t) { return 0; }
void CEngineImpl::DeleteCover() {}
int32_t CEngineImpl::TriggersKey(int32_t) { return 0; }
int32_t CEngineImpl::StrategicPointsKey(int32_t) { return 0; }
int32_t CEngineImpl::ZonesMouse(int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t CEngineImpl::SetSubEditor(int32_t, int32_t) { return 0; }
int32_t CEngineImpl::Nop69(int32_t) { return 0; }
int32_t CEngineImpl::PlaceCover(const CoverParams*) { return 0; }
bool CEngineImpl::GetCover(CoverParams*) { return false; }
int32_t CEngineImpl::SetCoverParams(const CoverParams*) { return 0; }
int32_t CEngineImpl::SetTrigger(const TriggerParams*) { return 0; }
int32_t CEngineImpl::GetTrigger(TriggerParams*) { return 0; }
int32_t CEngineImpl::PlaceTrigger(const TriggerParams*, int32_t) { return 0; }
int32_t CEngineImpl::SetStrategicPoint(int32_t) { return 0; }
int32_t CEngineImpl::GetStrategicPoint(StrategicPointParams*) { return 0; }
int32_t CEngineImpl::PlaceStrategicPoint(const StrategicPointParams*, int32_t) { return 0; }
bool CEngineImpl::IsSoundSelected() { return false; }
void CEngineImpl::PlaySoundPreview(const SoundEmitterInfo*) {}
bool CEngineImpl::DragSound(int32_t, int32_t, int32_t) { return false; }
bool CEngineImpl::PickSound(int32_t, int32_t, int32_t, SoundEmitterInfo*) { return false; }
bool CEngineImpl::PlaceSound(int32_t, int32_t, int32_t, const SoundEmitterInfo*) { return false; }
void CEngineImpl::DeleteSelectedSound() {}
void CEngineImpl::GetSelectedSound(SoundEmitterInfo*) {}
