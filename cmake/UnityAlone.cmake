# Module sources that compile on their own in a unity build (ENGINE_UNITY):
# their file-local helpers share a name with a neighbour's in the same module.
# Clashes of the same signature stop the build (redefinition, ambiguous call,
# "defined but not used"); a helper of the same name with other parameters
# would silently become an overload that a neighbour's call can pick:
# scripts/unity-clashes.py lists those. A new file goes here when either
# names it, unless giving the helper a distinct name is clearer.
set(ENGINE_UNITY_ALONE
  Engine/core/Store.cpp
  Engine/editors/SoldSetRender.cpp
  Engine/editors/UnitsEdit.cpp
  Engine/editors/ZonesEdit.cpp
  Engine/graphics/ConfirmationEffect.cpp
  Engine/graphics/DecalEffect.cpp
  Engine/graphics/FX.cpp
  Engine/graphics/FXMan.cpp
  Engine/graphics/ResourceManager.cpp
  Engine/graphics/ResourceMap.cpp
  Engine/graphics/RoadEffect.cpp
  Engine/graphics/SimpleEffect.cpp
  Engine/graphics/SkinMesh.cpp
  Engine/graphics/SkinMeshEffect.cpp
  Engine/graphics/SkyEffect.cpp
  Engine/graphics/SpeedTreeEffect.cpp
  Engine/graphics/TerrainEffect.cpp
  Engine/graphics/TossedEffect.cpp
  Engine/graphics/TrailEffect.cpp
  Engine/graphics/VegetationEffect.cpp
  Engine/interface/EditorLevelFile.cpp
  Engine/interface/LevelLoad.cpp
  Engine/interface/LevelSave.cpp
  Engine/interface/LevelSaving.cpp
  Engine/interface/NewLevel.cpp
  Engine/interface/SingletonManager.cpp
  Engine/interface/SoldierSet.cpp
  Engine/interface/Styles.cpp
  Engine/models/VehicleModelDescription.cpp
  Engine/scene/Water.cpp
  Engine/render/MainPass.cpp
  Engine/scene/sky/WorldLight.cpp
  Engine/scripting/InfoLibrary.cpp
  Engine/scripting/MusicLibrary.cpp
  Engine/scripting/ResLibrary.cpp
  Engine/scripting/UnitLibrary.cpp
  Engine/units/SoldierMove.cpp
  Engine/units/SquadCrew.cpp
  Engine/units/Vehicle.cpp
  Engine/units/VehicleCombat.cpp
  Engine/units/VehicleDamage.cpp
  Engine/units/VehicleOrders.cpp
  Engine/units/VehiclePlan.cpp
  Engine/units/VehicleShotTasks.cpp
  Engine/units/VehicleSupply.cpp
  Engine/units/VehicleTasks.cpp
  Engine/world/LevelExport.cpp
  Engine/world/WorldFiles.cpp
  Engine/world/WorldObjects.cpp
  Engine/world/WorldScene.cpp
  Engine/world/WorldTargets.cpp
  platform/gfx/Effect.cpp
  platform/gfx/GfxFixedFunction.cpp
  platform/gfx/ImagePngJpeg.cpp
  platform/gfx/ImageTga.cpp
)
