// Road decals over the lit terrain. A first version: it declares what the engine binds and draws plainly.
#include "common.fxh"

mat4 g_mSunCamViewProjection;
mat4 g_mNT;
texture g_ShadowTexture;
texture g_SelfShadowTexture;
texture TerrainLitTexture;
texture g_texRoadMaterial;
texture g_texRoadOpacity;
float Scale_U;
float Scale_V;
bool Masked;
float gScaleFactor;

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

technique Map { pass { vertex = VS; fragment = PS; } }
technique Main { pass { vertex = VS; fragment = PS; } }
