// Trees: branches, fronds, leaves and billboards, from the tree model's
// 48-byte vertices (FVF 0x312). Texture coordinate 1 carries the wind
// binding: x the wind matrix (0 to 3), y how far the wind moves the vertex
// (0 at the root). Texture coordinate 2 is, for leaves, the leaf corner
// (0 to 49) that the leaf table places around the leaf's centre and the
// leaf level's size adjustment. Branches and leaves take the tree's world
// matrix from vertex shader registers 32 to 35, fronds from g_mWorld.
// Branches and leaves receive the shadow map (g_SelfShadowTexture, with
// RECEIVE_SHADOWS) at the point the vertex stage places in it (tShadow,
// affine in the point, so it interpolates exactly); the _Shadow techniques
// draw them into it from the sun.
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
varying float tDepth;
varying vec3 tShadow;

glsl {
// bind: the wind matrix and how far it moves the point.
vec3 Sway(vec3 p, vec2 bind) {
    int m = clamp(int(bind.x + 0.5), 0, 3);
    vec3 moved = (g_mWindMatrix[m] * vec4(p, 1.0)).xyz;
    return mix(p, moved, clamp(bind.y, 0.0, 1.0));
}
vec3 TreeLight(vec3 p, vec3 n, float adjust) {
    float l = mix(Lambert(n, g_vLightDir.xyz), 1.0, clamp(adjust, 0.0, 1.0));
#ifdef RECEIVE_SHADOWS
    l *= mix(0.35, 1.0, ShadowFactorAt(g_SelfShadowTexture, tShadow));
#endif
    return g_cBranchAmbient.rgb * g_cLightAmbient.rgb + g_cBranchDiffuse.rgb * g_cLightDiffuse.rgb * l +
           DynamicLights(p, n);
}
}

// Branch and leaf vertices: the world matrix the tree model writes to
// registers 32 to 35 (its rows), the sway, the leaf corner.
vertex BranchVS {
mat4 RegisterWorld() {
    return mat4(fx_Registers[32], fx_Registers[33], fx_Registers[34], fx_Registers[35]);
}
vec4 BranchPoint(mat4 world) {
    vec4 w = world * vec4(Sway(inPosition.xyz, inTexCoord1.xy), 1.0);
    tWorld = w.xyz;
    tNormal = (world * vec4(dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0), 0.0)).xyz;
    tUV = inTexCoord0.xy;
    tDepth = 0.0;
    return w;
}
void main() {
    vec4 w = BranchPoint(RegisterWorld());
    tShadow = ShadowSpace(w.xyz);
    gl_Position = g_mViewProjection * w;
}
}

vertex BranchShadowVS {
mat4 RegisterWorld() {
    return mat4(fx_Registers[32], fx_Registers[33], fx_Registers[34], fx_Registers[35]);
}
vec4 BranchPoint(mat4 world) {
    vec4 w = world * vec4(Sway(inPosition.xyz, inTexCoord1.xy), 1.0);
    tWorld = w.xyz;
    tNormal = (world * vec4(dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0), 0.0)).xyz;
    tUV = inTexCoord0.xy;
    tDepth = 0.0;
    return w;
}
void main() {
    gl_Position = ShadowClip(BranchPoint(RegisterWorld()).xyz);
    tDepth = gl_Position.z;
}
}

vertex FrondShadowVS {
mat4 RegisterWorld() {
    return mat4(fx_Registers[32], fx_Registers[33], fx_Registers[34], fx_Registers[35]);
}
vec4 BranchPoint(mat4 world) {
    vec4 w = world * vec4(Sway(inPosition.xyz, inTexCoord1.xy), 1.0);
    tWorld = w.xyz;
    tNormal = (world * vec4(dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0), 0.0)).xyz;
    tUV = inTexCoord0.xy;
    tDepth = 0.0;
    return w;
}
void main() {
    gl_Position = ShadowClip(BranchPoint(g_mWorld).xyz);
    tDepth = gl_Position.z;
}
}

vertex FrondVS {
void main() {
    vec4 w = g_mWorld * vec4(Sway(inPosition.xyz, inTexCoord1.xy), 1.0);
    tWorld = w.xyz;
    tNormal = (g_mWorld * vec4(dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0), 0.0)).xyz;
    tUV = inTexCoord0.xy;
    tDepth = 0.0;
    tShadow = ShadowSpace(w.xyz);
    gl_Position = g_mViewProjection * w;
}
}

vertex LeafVS {
mat4 RegisterWorld() {
    return mat4(fx_Registers[32], fx_Registers[33], fx_Registers[34], fx_Registers[35]);
}
vec4 LeafPoint(mat4 world) {
    int corner = clamp(int(inTexCoord2.x + 0.5), 0, 49);
    float size = inTexCoord2.y > 0.0 ? inTexCoord2.y : 1.0;
    vec3 centre = Sway(inPosition.xyz, inTexCoord1.xy);
    vec4 w = world * vec4(centre, 1.0) + vec4(g_vLeaf[corner].xyz * size, 0.0);
    tWorld = w.xyz;
    tNormal = (world * vec4(dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0), 0.0)).xyz;
    tUV = inTexCoord0.xy;
    tDepth = 0.0;
    return w;
}
void main() {
    vec4 w = LeafPoint(RegisterWorld());
    tShadow = ShadowSpace(w.xyz);
    gl_Position = g_mViewProjection * w;
}
}

vertex LeafShadowVS {
mat4 RegisterWorld() {
    return mat4(fx_Registers[32], fx_Registers[33], fx_Registers[34], fx_Registers[35]);
}
vec4 LeafPoint(mat4 world) {
    int corner = clamp(int(inTexCoord2.x + 0.5), 0, 49);
    float size = inTexCoord2.y > 0.0 ? inTexCoord2.y : 1.0;
    vec3 centre = Sway(inPosition.xyz, inTexCoord1.xy);
    vec4 w = world * vec4(centre, 1.0) + vec4(g_vLeaf[corner].xyz * size, 0.0);
    tWorld = w.xyz;
    tNormal = (world * vec4(dot(inNormal, inNormal) > 0.0 ? inNormal : vec3(0.0, 0.0, 1.0), 0.0)).xyz;
    tUV = inTexCoord0.xy;
    tDepth = 0.0;
    return w;
}
void main() {
    gl_Position = ShadowClip(LeafPoint(RegisterWorld()).xyz);
    tDepth = gl_Position.z;
}
}

// Billboards are already in world space and face the camera.
vertex BillboardVS {
void main() {
    tWorld = inPosition.xyz;
    vec3 toEye = campos.xyz - inPosition.xyz;
    tNormal = dot(toEye, toEye) > 0.0 ? normalize(toEye) : vec3(0.0, 0.0, 1.0);
    tUV = inTexCoord0.xy;
    tDepth = 0.0;
    tShadow = ShadowSpace(inPosition.xyz);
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

// Leaf cards face every way and let light through: at least half of the
// sun reaches each one.
fragment LeafPS {
void main() {
    vec4 t = texture(g_LeafTexture, tUV);
    if (t.a < g_AlphaRef) discard;
    fragColor = vec4(t.rgb * TreeLight(tWorld, normalize(tNormal), max(g_LeafLightAdjustment, 0.5)), t.a);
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
    fragColor = vec4(tDepth, tDepth, tDepth, 1.0);
}
}

fragment LeafDepthPS {
void main() {
    if (texture(g_LeafTexture, tUV).a < max(g_AlphaRef, 0.3)) discard;
    fragColor = vec4(tDepth, tDepth, tDepth, 1.0);
}
}

technique Branch { pass { vertex = BranchVS; fragment = BranchPS; CullMode = CW; } }
technique Branch_Shadow { pass { vertex = BranchShadowVS; fragment = TreeDepthPS; CullMode = None; FogEnable = false; } }
technique Fronds { pass { vertex = FrondVS; fragment = BranchPS; CullMode = None; } }
technique Fronds_Shadow { pass { vertex = FrondShadowVS; fragment = TreeDepthPS; CullMode = None; FogEnable = false; } }
technique Leafs { pass { vertex = LeafVS; fragment = LeafPS; CullMode = None; } }
technique Leafs_Shadow { pass { vertex = LeafShadowVS; fragment = LeafDepthPS; CullMode = None; FogEnable = false; } }
technique Billboards { pass { vertex = BillboardVS; fragment = BillboardPS; CullMode = None; } }
