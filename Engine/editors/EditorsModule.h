#pragma once
// The scene editors' installer: fills the creator hooks of the modules
// below with this module's editors: the editor manager's four sub-editors,
// the world's "world", scene, "Units", "Triggers", "StrategicPoints",
// "Particles", paths, mine-field and actions editors, and its soldier-set
// presenter. It runs when the library loads; tests, which link
// the static module, call it themselves. Calling it again changes nothing.

void InstallEditorsModule();
