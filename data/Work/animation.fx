// Bone-animated meshes. Each palette bone arrives as a rotation quaternion
// (mRotations) and an offset (mOffsets); a vertex blends up to NB of them
// with its weights (the last weight is one minus the others). Vertices:
// position, three weights, four bone indices, normal, texture coordinate.
#include "common.fxh"
#include "lights.fxh"
#include "shadow.fxh"

vec4 mRotations[40];
vec4 mOffsets[40];
mat4 mRotation = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
vec4 mTextureOffset;
int mActiveOffset;
bool g_bDrawShadow;
texture g_texDiffuse { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
texture tex_spec { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; };
texture tex_amb { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; };
float g_AlphaRef;
mat4 World = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
int NB = 1;
vec4 speccol;
float specpow = 16.0;

#ifdef SPECULAR
float specularOn = 1.0;
#else
float specularOn = 0.0;
#endif

varying vec2 aUV;
varying vec3 aWorld;
varying vec3 aNormal;

glsl {
vec3 QRotate(vec4 q, vec3 v) {
    return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v);
}
}

vertex AnimVS {
void main() {
    // The indices come as a packed colour, in the byte order of their storage.
    ivec4 bone = ivec4(inBlendIndices.zyxw * 255.001953);
    float w[4] = float[4](inBlendWeight.x, inBlendWeight.y, inBlendWeight.z, 0.0);
    int count = clamp(NB, 1, 4);
    vec3 p = vec3(0.0);
    vec3 n = vec3(0.0);
    float rest = 1.0;
    for (int k = 0; k < 4; ++k) {
        if (k >= count) break;
        float weight = k + 1 < count ? w[k] : rest;
        rest -= weight;
        int b = clamp(bone[k], 0, 39);
        p += (QRotate(mRotations[b], inPosition.xyz) + mOffsets[b].xyz) * weight;
        n += QRotate(mRotations[b], inNormal) * weight;
    }
    aWorld = p;
    aNormal = (mRotation * vec4(n, 0.0)).xyz;
    aUV = inTexCoord0.xy + (mActiveOffset == 0 ? mTextureOffset.xy : mTextureOffset.zw);
    gl_Position = g_mViewProjection * vec4(p, 1.0);
}
}

fragment AnimPS {
void main() {
    vec4 t = texture(g_texDiffuse, aUV);
    vec3 nn = dot(aNormal, aNormal) > 0.0 ? normalize(aNormal) : vec3(0.0, 0.0, 1.0);
    vec3 light = g_cLightAmbient.rgb + g_cLightDiffuse.rgb * Lambert(nn, g_vLightDir.xyz) + DynamicLights(aWorld, nn);
    vec3 color = t.rgb * light;
    if (specularOn > 0.0) {
        vec3 v = normalize(campos.xyz - aWorld);
        vec3 h = normalize(v - normalize(g_vLightDir.xyz));
        color += speccol.rgb * texture(tex_spec, aUV).rgb * pow(max(dot(nn, h), 0.0), max(specpow, 1.0));
    }
    fragColor = vec4(color, t.a);
}
}

fragment AnimDepthPS {
void main() {
    fragColor = vec4(gl_FragCoord.z, gl_FragCoord.z, gl_FragCoord.z, texture(g_texDiffuse, aUV).a);
}
}

technique SM { pass { vertex = AnimVS; fragment = AnimDepthPS; } }
technique A { pass { vertex = AnimVS; fragment = AnimPS; } }
