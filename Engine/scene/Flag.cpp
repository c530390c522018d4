#include "Engine/scene/Flag.h"

// Built while the library loads, before any engine code runs.
static CFlag gFlag;

CFlag& GetFlag()
{
    return gFlag;
}
