// The sky dome and the clouds. A first version: it declares what the engine binds and draws plainly.
#include "common.fxh"

vec4 g_vCamPos;
vec4 g_cSkyLowColor;
vec4 g_cSkyHighColor;
float g_fTime;
texture g_tNormalTexture;
float cld_dens;
float cld_bias;
float SunOcclusion;
texture Flare;

varying vec2 vUV;

vertex VS {
void main() {
    // The engine writes the view-projection into registers 0 to 3.
    vec4 p = vec4(inPosition.xyz, 1.0);
    vUV = inTexCoord0.xy;
    gl_Position = p.x * fx_Registers[0] + p.y * fx_Registers[1] + p.z * fx_Registers[2] + p.w * fx_Registers[3];
}
}

fragment PS {
void main() {
    fragColor = mix(g_cSkyLowColor, g_cSkyHighColor, clamp(vUV.y, 0.0, 1.0));
}
}

technique Sun { pass { vertex = VS; fragment = PS; } }
technique Sky { pass { vertex = VS; fragment = PS; } }
technique Clouds { pass { vertex = VS; fragment = PS; } }
