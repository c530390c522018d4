// Water surfaces and flags. A first version: it declares what the engine binds and draws plainly.
#include "common.fxh"

mat4 g_mWorld;
vec4 g_vCamPos;
texture g_tNormalTexture;
texture g_tReflectionTexture;
float g_fTime;
vec4 flag_pos;

#ifdef COOL_WATER
float coolWater = 1.0;
#else
float coolWater = 0.0;
#endif

varying vec2 vUV;
varying vec4 vColor;

vertex VS {
void main() {
    vUV = inTexCoord0.xy;
    vColor = inColor0;
    gl_Position = g_mViewProjection * vec4(inPosition.xyz, 1.0);
}
}

fragment PS {
void main() {
    fragColor = vColor;
}
}

technique water { pass { vertex = VS; fragment = PS; } }
technique flag { pass { vertex = VS; fragment = PS; } }
