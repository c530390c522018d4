-- Fenwick, the sample mission: the allies come over the causeway from the
-- west and take the hamlet, which the axis holds.
--
-- The level's main script, written by the editor's save, spawns what the
-- UNITS panel placed (the allies' rifle squad Squad_0 and their tank
-- Tank0); the rest stands in the unit set file. This include mans the
-- vehicles, lays the mine fields, gives the orders and answers the
-- triggers through the Lua trigger "fenwick_watch", which every check of
-- the triggers calls: the causeway reached brings the axis reserve up (the
-- causeway trigger's action), the axis tank, half wrecked, into the hamlet
-- and the boat away from the fight, and half a minute in an axis fighter
-- comes in over the river. The mission is won when the hamlet's strategic point is
-- taken (allies in the hamlet and no axis left there) and lost when the
-- allies' tank is destroyed.
--
-- Everything the mission remembers is in the global table "mission", so a
-- saved game takes it along; unit ids are taken while the units live (a
-- dead unit's name is gone).

local ALLIES, AXIS = 1, 2  -- the players
local ASSAULT = 240  -- seconds: the allies go into the hamlet whatever is left of the enemy tank
local DEADLINE = 420  -- seconds: the enemy's reinforcements reach the hamlet

-- The main script's init: the UNITS panel's units.
local spawnPlaced = init

local function id(name)
	return unit.unitID(name)
end

-- The ids of a squad's soldiers ("<squad>.<n>"), taken while they live.
local function soldiers(squad, count)
	local ids = {}
	for i = 0, count - 1 do
		ids[i + 1] = id(squad .. "." .. i)
	end
	return ids
end

local function alive(unitId)
	return unitId ~= nil and unit.alive(unitId)
end

-- A unit's new way: what it was doing is dropped (run refuses a unit
-- that is carrying an order out), the points go into its queue, and run
-- takes them up.
local function go(unitId, speed, ...)
	local points = {...}
	unit.halt(unitId)
	for i = 1, #points, 2 do
		unit.addPath(unitId, points[i], points[i + 1], speed)
	end
	unit.run(unitId)
end

local function report(title, text)
	local r = message.report(title, text)
	message.reportActivate(r, true)
end

function init()
	if spawnPlaced then
		spawnPlaced()
	end
	local u = {}
	for _, name in ipairs({"Tank0", "Squad_0", "TankCrew", "SupplyTruck", "TruckCrew", "FieldGun", "GunCrew",
	                       "Grenadiers", "AxisTank", "AxisTankCrew", "PatrolBoat", "BoatCrew"}) do
		u[name] = id(name)
	end
	mission = {stage = "approach", units = u, victims = {}, nextEngage = 0,
	           squads = {Squad_0 = soldiers("Squad_0", 5), Grenadiers = soldiers("Grenadiers", 5)}}

	-- The crews into their vehicles; the gun goes behind its lorry.
	unit.placeCrew(u.Tank0, u.TankCrew)
	unit.placeCrew(u.SupplyTruck, u.TruckCrew)
	unit.placeCrew(u.FieldGun, u.GunCrew)
	unit.placeCrew(u.AxisTank, u.AxisTankCrew)
	-- The axis tank was hit in the morning's fight: the allies' tank and
	-- gun outgun it, so the battle is theirs whatever the dice say.
	unit.setHP(u.AxisTank, 50)
	unit.placeCrew(u.PatrolBoat, u.BoatCrew)
	unit.setTransport(u.FieldGun, true)

	-- The hamlet is the axis's; the causeway nobody's yet.
	mission.hamlet = res.getPoint("Fenwick")
	mission.causeway = res.getPoint("Causeway")
	res.givePoint(AXIS, mission.hamlet)

	-- Mine fields either side of the road in front of the hamlet.
	area.addMineField(_AXIS, "minefield_exp", 422, 500, 446, 504, 446, 534, 422, 530)
	area.addMineField(_AXIS, "minefield_exp", 422, 462, 446, 464, 446, 434, 422, 432)

	-- The level's triggers, the air raid's and the deadline's time triggers
	-- and the mission's watch.
	mission.bridge = trigger.getTrigger("bridge")
	mission.inHamlet = trigger.getTrigger("hamlet")
	mission.held = trigger.getTrigger("hamlet_held")
	mission.airRaid = trigger.addTimeTrigger(30)
	mission.deadline = trigger.addTimeTrigger(DEADLINE)
	trigger.addLuaTrigger("fenwick_watch")

	mission.objective = message.order("Fenwick", "Cross the causeway and take the hamlet of Fenwick.", 1,
	                                  mission.hamlet)
	message.orderActivate(mission.objective)
	local hx, hy = res.getPointPos(mission.hamlet)
	mission.hamletMarker = aux.mapmarkerCreate(hx, hy)
	local cx, cy = res.getPointPos(mission.causeway)
	mission.causewayMarker = aux.mapmarkerCreate(cx, cy)
	aux.mapmarkerSwitchOn(mission.causewayMarker)

	-- The allies: the tank leads along the road to the causeway, the rifles
	-- beside it, the towed gun behind; the lorry waits.
	unit.setRoadMove(u.Tank0, true)
	go(u.Tank0, 6, 372, 477)
	go(u.Squad_0, 2, 366, 468)
	go(u.FieldGun, 5, 322, 458)
	-- The axis: the boat patrols the lake and shells the column, the
	-- grenadiers hold the hamlet's western houses.
	go(u.PatrolBoat, 4, 270, 752, 300, 778, 316, 742, 292, 722)
	unit.attack(u.PatrolBoat, u.Tank0)
	unit.attack(u.Grenadiers, mission.squads.Squad_0[1])
end

-- The allies reached the causeway: the axis reserve comes up at the east
-- end of the hamlet and the axis tank drives in along the road; the
-- rifles go to ground at the causeway's end, the gun unlimbers and the
-- lorry comes up.
local function reachedCauseway()
	local u = mission.units
	--@actions bridge
	u.Reserve = id("Reserve")
	mission.squads.Reserve = soldiers("Reserve", 3)
	res.givePoint(ALLIES, mission.causeway)
	aux.mapmarkerSwitchOff(mission.causewayMarker)
	aux.mapmarkerSwitchOn(mission.hamletMarker)
	report("Causeway", "The causeway is ours. Enemy reinforcements are coming up behind the hamlet.")
	go(u.Squad_0, 2, 398, 470)
	unit.setRoadMove(u.SupplyTruck, true)
	go(u.SupplyTruck, 5, 350, 474)
	go(u.Reserve, 2, 600, 530)
	unit.setRoadMove(u.AxisTank, true)
	go(u.AxisTank, 4, 604, 527)
	unit.attack(u.AxisTank, u.Tank0)
	unit.setTransport(u.FieldGun, false)
	-- The causeway lost, the boat breaks off and only patrols.
	unit.setFireState(u.PatrolBoat, false)
end

-- The axis tank is out, or time is running short: the allies' tank drives
-- into the hamlet along the road between the mine fields and the rifles
-- follow it.
local function assault()
	local u = mission.units
	report("Fenwick", "Into the hamlet!")
	go(u.Tank0, 4, 470, 480, 530, 494)
	go(u.Squad_0, 2, 462, 478, 520, 490)
end

-- Half a minute in, an axis fighter comes in over the river at 120 m and
-- strafes the allies' tank.
local function airRaidStarts()
	local u = mission.units
	report("Air raid", "Enemy aircraft over the river!")
	u.AxisPlane = unit.spawnPlane("AxisPlane", "fighter_plane", 820, 640, 200, AXIS, pt_battleplane, 40, 120, true)
	unit.placeCrew(u.AxisPlane, unit.spawnSquad("Pilot", "pilot", 820, 640, 200, AXIS))
	local x, y = unit.getpos(u.Tank0)
	go(u.AxisPlane, 0, x, y)
	unit.attack(u.AxisPlane, u.Tank0)
end

-- The first living unit of the names, in their order: a squad's name
-- stands for its soldiers.
local function firstLiving(names)
	for _, name in ipairs(names) do
		for _, unitId in ipairs(mission.squads[name] or {mission.units[name]}) do
			if alive(unitId) then
				return unitId
			end
		end
	end
	return nil
end

-- Each attacker keeps a victim: when its victim is gone it takes the next
-- one, and an attacker that let go of its victim (out of range, out of
-- ammunition, or a squad that walked) is told again.
local function engage(attacker, victims)
	local self = mission.units[attacker]
	if not alive(self) then
		return
	end
	local victim = mission.victims[attacker]
	if not alive(victim) then
		victim = firstLiving(victims)
		mission.victims[attacker] = victim
	end
	if not victim then
		return
	end
	-- A squad's victim is its soldiers'; the first living one tells.
	local shooter = self
	if mission.squads[attacker] then
		shooter = firstLiving({attacker})
	end
	if shooter and not unit.busy(self) and unit.getVictim(shooter) ~= victim then
		unit.attack(self, victim)
	end
end

function fenwick_watch()
	local u = mission.units
	if mission.stage == "won" or mission.stage == "lost" then
		return true
	end
	if not alive(u.Tank0) or trigger.check(mission.deadline) then
		message.orderDefeat(mission.objective)
		if alive(u.Tank0) then
			report("Fenwick", "The enemy's reinforcements hold the hamlet. The attack on Fenwick has failed.")
		else
			report("Fenwick", "Our tank is lost. The attack on Fenwick has failed.")
		end
		mission.stage = "lost"
		return true
	end
	if mission.stage == "approach" and trigger.check(mission.bridge) then
		mission.stage = "causeway"
		reachedCauseway()
	end
	if not mission.raided and trigger.check(mission.airRaid) then
		mission.raided = true
		airRaidStarts()
	end
	if mission.stage == "causeway" and (not alive(u.AxisTank) or info.time() >= ASSAULT) then
		mission.stage = "assault"
		assault()
	end
	-- Every two seconds the fight goes on where a victim fell.
	if mission.stage ~= "approach" and info.time() >= mission.nextEngage then
		mission.nextEngage = info.time() + 2
		engage("FieldGun", {"AxisTank", "Grenadiers", "Reserve"})
		engage("Tank0", {"AxisTank", "Grenadiers", "Reserve", "PatrolBoat"})
		engage("SupplyTruck", {"Grenadiers", "Reserve"})
		engage("Squad_0", {"Grenadiers", "Reserve"})
		engage("Grenadiers", {"Squad_0"})
		engage("Reserve", {"Squad_0"})
	end
	if mission.stage == "assault" and trigger.check(mission.inHamlet) and not trigger.check(mission.held) then
		res.givePoint(ALLIES, mission.hamlet)
		res.giveBonusPoint(ALLIES, res.getBonusPoint("Well"))
		aux.mapmarkerSwitchOff(mission.hamletMarker)
		message.orderWin(mission.objective)
		report("Fenwick", "Fenwick is taken.")
		mission.stage = "won"
		return true
	end
	return false
end
