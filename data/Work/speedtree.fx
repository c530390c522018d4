// Trees: branches, fronds, leaves and billboards, from the tree model's
// 48-byte vertices (FVF 0x312). Texture coordinate 1 carries the wind
// binding: x the wind matrix (0 to 3), y how far the wind moves the vertex
// (0 at the root). Texture coordinate 2 is, for leaves, the leaf corner
// (0 to 49) that the leaf table places around the leaf's centre and the
// leaf level's size adjustment. Branches and leaves take the tree's world
// matrix from vertex shader registers 32 to 35, fronds from g_mWorld.
#include "common.fxh"
#include "lights.fxh"
#include "shadow.fxh"

mat4 g_mSunCamViewProjection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
mat4 g_mNT = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
mat4 g_mWindMatrix[4];
vec4 g_vLeaf[50];
mat4 g_mWorld = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float g_LeafLightAdjustment;
vec4 g_cBranchAmbient = {1, 1, 1, 1};
vec4 g_cBranchDiffuse = {1, 1, 1, 1};
texture g_MaterialTexture { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
texture g_ShadowTexture { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; };
texture g_LeafTexture { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
float g_AlphaRef;
bool g_bDrawShadow;

varying vec2 tUV;
varying vec3 tWorld;
varying vec3 tNormal;

glsl {
// bind: the wind matrix and how far it moves the point.
vec3 Sway(vec3 p, vec2 bind) {
    int m = clamp(int(bind.x + 0.5), 0, 3);
    vec3 moved = (g_mWindMatrix[m] * vec4(p, 1.0)).xyz;
    return mix(p, moved, clamp(bind.y, 0.0, 1.0));
}
vec3 TreeLight(vec3 p, vec3 n, float adjust) {
    float l = mix(Lambert(n, g_vLightDir.xyz), 1.0, clamp(adjust, 0.0, 1.0));
    return g_cBranchAmbient.rgb * g_cLightAmbient.rgb + g_cBranchDiffuse.rgb * g_cLightDiffuse.rgb * l +
           DynamicLights(p, n);
}
}

vertex BranchVS {
void main() {
    // The world matrix the tree model writes to registers 32 to 35 (its rows).
    mat4 world = mat4(fx_Registers[32], fx_Registers[33], fx_Registers[34], fx_Registers[35]);
    vec4 w = world * vec4(Sway(inPosition.xyz, inTexCoord1.xy), 1.0);
    tWorld = w.xyz;
    tNormal = (world * vec4(dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0), 0.0)).xyz;
    tUV = inTexCoord0.xy;
    gl_Position = g_mViewProjection * w;
}
}

vertex FrondVS {
void main() {
    vec4 w = g_mWorld * vec4(Sway(inPosition.xyz, inTexCoord1.xy), 1.0);
    tWorld = w.xyz;
    tNormal = (g_mWorld * vec4(dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0), 0.0)).xyz;
    tUV = inTexCoord0.xy;
    gl_Position = g_mViewProjection * w;
}
}

vertex LeafVS {
void main() {
    // The world matrix the tree model writes to registers 32 to 35 (its rows).
    mat4 world = mat4(fx_Registers[32], fx_Registers[33], fx_Registers[34], fx_Registers[35]);
    int corner = clamp(int(inTexCoord2.x + 0.5), 0, 49);
    float size = inTexCoord2.y > 0.0 ? inTexCoord2.y : 1.0;
    vec3 centre = Sway(inPosition.xyz, inTexCoord1.xy);
    vec4 w = world * vec4(centre, 1.0) + vec4(g_vLeaf[corner].xyz * size, 0.0);
    tWorld = w.xyz;
    tNormal = (world * vec4(dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0), 0.0)).xyz;
    tUV = inTexCoord0.xy;
    gl_Position = g_mViewProjection * w;
}
}

// Billboards are already in world space and face the camera.
vertex BillboardVS {
void main() {
    tWorld = inPosition.xyz;
    vec3 toEye = campos.xyz - inPosition.xyz;
    tNormal = dot(toEye, toEye) > 0.0 ? normalize(toEye) : vec3(0.0, 0.0, 1.0);
    tUV = inTexCoord0.xy;
    gl_Position = g_mViewProjection * vec4(inPosition.xyz, 1.0);
}
}

fragment BranchPS {
void main() {
    vec4 t = texture(g_MaterialTexture, tUV);
    if (t.a < g_AlphaRef) discard;
    fragColor = vec4(t.rgb * TreeLight(tWorld, normalize(tNormal), 0.0), t.a);
}
}

fragment LeafPS {
void main() {
    vec4 t = texture(g_LeafTexture, tUV);
    if (t.a < g_AlphaRef) discard;
    fragColor = vec4(t.rgb * TreeLight(tWorld, normalize(tNormal), g_LeafLightAdjustment), t.a);
}
}

// The billboard picture is the lower half of the composite leaf texture.
fragment BillboardPS {
void main() {
    vec4 t = texture(g_LeafTexture, tUV);
    if (t.a < max(g_AlphaRef, 0.3)) discard;
    fragColor = vec4(t.rgb * TreeLight(tWorld, tNormal, 0.5), t.a);
}
}

fragment TreeDepthPS {
void main() {
    if (texture(g_MaterialTexture, tUV).a < g_AlphaRef) discard;
    fragColor = vec4(gl_FragCoord.z, gl_FragCoord.z, gl_FragCoord.z, 1.0);
}
}

fragment LeafDepthPS {
void main() {
    if (texture(g_LeafTexture, tUV).a < g_AlphaRef) discard;
    fragColor = vec4(gl_FragCoord.z, gl_FragCoord.z, gl_FragCoord.z, 1.0);
}
}

technique Branch { pass { vertex = BranchVS; fragment = BranchPS; CullMode = CW; } }
technique Branch_Shadow { pass { vertex = BranchVS; fragment = TreeDepthPS; CullMode = None; } }
technique Fronds { pass { vertex = FrondVS; fragment = BranchPS; CullMode = None; } }
technique Fronds_Shadow { pass { vertex = FrondVS; fragment = TreeDepthPS; CullMode = None; } }
technique Leafs { pass { vertex = LeafVS; fragment = LeafPS; CullMode = None; } }
technique Leafs_Shadow { pass { vertex = LeafVS; fragment = LeafDepthPS; CullMode = None; } }
technique Billboards { pass { vertex = BillboardVS; fragment = BillboardPS; CullMode = None; } }
