// Bone-animated meshes. A first version: it declares what the engine binds and draws plainly.
#include "common.fxh"
#include "lights.fxh"

vec4 mRotations[40];
vec4 mOffsets[40];
mat4 mRotation;
vec4 mTextureOffset;
int mActiveOffset;
bool g_bDrawShadow;
texture g_SelfShadowTexture;
texture g_texDiffuse;
texture tex_spec;
texture tex_amb;
float g_AlphaRef;
mat4 World;
int NB;
vec4 speccol;
float specpow;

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

technique SM { pass { vertex = VS; fragment = PS; } }
technique A { pass { vertex = VS; fragment = PS; } }
