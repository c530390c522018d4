#pragma once
// The material queues, the mesh queues and the thumbnails drive the simple
// effect through AMaterialEffect; this connects that interface to it.

class AMaterialEffect;

// The queues' view of the simple effect. Every call goes to whichever simple
// effect the manager holds at that moment, so a recompilation or a new
// manager needs no new installation; without one the calls do nothing.
AMaterialEffect* GetSimpleMaterialEffect();
// Points the material services at the simple effect; start-up calls it once
// the effect manager exists. Without a simple effect the hook is cleared, so
// the queues draw nothing.
void InstallSimpleMaterialEffect();
