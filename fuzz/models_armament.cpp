// Armament files from hostile bytes, read twice into one pool. After each
// reading every shell sits under its own element name with a crater flag of
// 0 or 1, the shells of the first reading stay (the first of a name wins),
// the blast damage is defined at any distance and armour, and each shell's
// saved record loads back to the same values.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include "fuzz/FuzzSupport.h"
#include "Engine/core/Config.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/models/ModelsPool.h"
#include "ailib/aarmament.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CModelsPool pool;
    std::map<String, const CShellInfo*> seen;
    const double probes[] = {0.0, 1.0, -3.0, 1e308, std::numeric_limits<double>::quiet_NaN()};
    for (int pass = 0; pass < 2; ++pass) {
        ConfigKey key(String(u"ARMAMENT_SET"));
        const bool loaded = key.loadFromBytes(data, size, String(u"fuzz.xml"));
        const HRESULT hr = pool.ReadArmament(key, loaded);
        Check(hr == S_OK || hr == E_FAIL);
        Check(loaded || hr == E_FAIL);
        for (const auto& [name, shell] : pool.mShells) {
            Check(shell != nullptr);
            Check(String(shell->mName) == name);
            Check(shell->mCrater <= 1);
            const auto it = seen.find(name);
            if (it != seen.end()) Check(it->second == shell.get());
            seen[name] = shell.get();
            for (double d : probes)
                for (double armour : probes) shell->GetDamage(d, armour);

            CSaveBuffer out;
            Check(shell->Save(&out) != 0);
            CSaveBuffer in;
            Check(in.Assign(out.GetData(), out.GetSize()));
            CShellInfo back;
            Check(back.Load(&in) != 0);
            Check(in.Remaining() == 0);
            Check(back.mTemplate == shell->mTemplate && back.mWaterTemplate == shell->mWaterTemplate);
            Check(back.mCrater == shell->mCrater);
            Check((std::isnan(back.mPower) && std::isnan(shell->mPower)) || back.mPower == shell->mPower);
            Check((std::isnan(back.mMaxDist) && std::isnan(shell->mMaxDist)) || back.mMaxDist == shell->mMaxDist);
        }
        Check(pool.mShells.size() == seen.size());
    }
    return 0;
}
