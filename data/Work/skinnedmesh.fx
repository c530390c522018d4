// Skin meshes: bone matrices in BM (up to 40), blended by the vertex's
// weights and indices, lit by the sun of the camera record.
#include "common.fxh"

mat4 VPM = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
texture tex { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
texture tex_spec { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; };
mat4 BM[40];
vec4 lightdir = {0.0, 0.0, -1.0, 0.0};

#ifdef SPECULAR
float specularOn = 1.0;
#else
float specularOn = 0.0;
#endif

varying vec2 sUV;
varying vec3 sWorld;
varying vec3 sNormal;

vertex SkinVS {
void main() {
    ivec4 bone = ivec4(inBlendIndices.zyxw * 255.001953);
    float w3 = 1.0 - inBlendWeight.x - inBlendWeight.y - inBlendWeight.z;
    vec4 weights = vec4(inBlendWeight.xyz, max(w3, 0.0));
    vec4 p = vec4(0.0);
    vec3 n = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
        int b = clamp(bone[k], 0, 39);
        p += (BM[b] * vec4(inPosition.xyz, 1.0)) * weights[k];
        n += (BM[b] * vec4(inNormal, 0.0)).xyz * weights[k];
    }
    sWorld = p.xyz;
    sNormal = n;
    sUV = inTexCoord0.xy;
    gl_Position = VPM * vec4(p.xyz, 1.0);
}
}

fragment SkinPS {
void main() {
    vec4 t = texture(tex, sUV);
    vec3 nn = dot(sNormal, sNormal) > 0.0 ? normalize(sNormal) : vec3(0.0, 0.0, 1.0);
    vec3 color = t.rgb * (ambient.rgb + sunlight.rgb * Lambert(nn, lightdir.xyz));
    if (specularOn > 0.0) {
        vec3 v = normalize(campos.xyz - sWorld);
        vec3 h = normalize(v - normalize(lightdir.xyz));
        color += texture(tex_spec, sUV).rgb * pow(max(dot(nn, h), 0.0), 24.0) * sunlight.rgb;
    }
    fragColor = vec4(color, t.a);
}
}

fragment SkinDepthPS {
void main() {
    fragColor = vec4(gl_FragCoord.z, gl_FragCoord.z, gl_FragCoord.z, texture(tex, sUV).a);
}
}

technique P { pass { vertex = SkinVS; fragment = SkinPS; } }
technique SM { pass { vertex = SkinVS; fragment = SkinDepthPS; } }
