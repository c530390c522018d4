// Trees: branches, fronds, leaves and billboards. A first version: it declares what the engine binds and draws plainly.
#include "common.fxh"
#include "lights.fxh"

mat4 g_mSunCamViewProjection;
mat4 g_mNT;
mat4 g_mWindMatrix[4];
vec4 g_vLeaf[50];
mat4 g_mWorld;
float g_LeafLightAdjustment;
vec4 g_cBranchAmbient;
vec4 g_cBranchDiffuse;
texture g_MaterialTexture;
texture g_ShadowTexture;
texture g_LeafTexture;
texture g_SelfShadowTexture;
float g_AlphaRef;
bool g_bDrawShadow;

varying vec2 vUV;
varying vec3 vLight;

vertex VS {
void main() {
    vec4 p = vec4(inPosition.xyz, 1.0);
    vUV = inTexCoord0.xy;
    vLight = g_cLightAmbient.rgb + g_cLightDiffuse.rgb * Lambert(inNormal, g_vLightDir.xyz) + DynamicLights(p.xyz, inNormal);
    gl_Position = g_mViewProjection * p;
}
}

fragment PS {
void main() {
    fragColor = vec4(vLight, 1.0);
}
}

technique Branch { pass { vertex = VS; fragment = PS; } }
technique Branch_Shadow { pass { vertex = VS; fragment = PS; } }
technique Fronds { pass { vertex = VS; fragment = PS; } }
technique Fronds_Shadow { pass { vertex = VS; fragment = PS; } }
technique Leafs { pass { vertex = VS; fragment = PS; } }
technique Leafs_Shadow { pass { vertex = VS; fragment = PS; } }
technique Billboards { pass { vertex = VS; fragment = PS; } }
