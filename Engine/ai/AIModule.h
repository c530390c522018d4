#pragma once
// engine_ai's installer: sets the creator hooks this module answers (the
// unit set's start-up step, GetStartupHooks().unitSet). Run by a static
// object when the engine library loads; tests, which link the static
// module, call it themselves.

void InstallAIModule();
