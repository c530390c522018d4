#pragma once
// The scene editors' installer: fills the creator hooks of the modules
// below with this module's editors: the editor manager's four sub-editors
// and the world's scene, "Units", "Triggers" and "StrategicPoints" editors
// and its actions editor. It runs when the library loads; tests, which link
// the static module, call it themselves. Calling it again changes nothing.

void InstallEditorsModule();
