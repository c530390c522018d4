// Post-process passes of the world's frame, drawn as screen quads. They read
// what the frame binds on the device's stages: stage 0 the texture a pass
// works on, stage 1 (BL only) the blurred glow.
//   GBH  the bright parts of stage 0 (above a threshold), blurred across;
//   GBV  stage 0 blurred down, written over the target (nothing is added to
//        what the target held, so the glow never builds up over frames);
//   BL   stage 0 (the scene) plus stage 1 (the glow);
//   P    a copy of stage 0.
// The glow is blurred on a quarter-size target: GBH steps four texels of
// the full-size scene at a time, GBV one texel of the quarter target, each
// scaled by SAR's x and y. VPM is kept for callers that set it.
#include "common.fxh"
#include "quad.fxh"

mat4 VPM = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
vec4 SAR = {1.0, 1.0, 0.0, 0.0};
texture SourceTexture : stage(0);
texture BloomTexture : stage(1);
// How bright a colour must be to glow, and how strongly the glow adds.
float BloomThreshold = 0.9;
float BloomStrength = 1.0;

glsl {
const float kGauss[5] = float[5](0.227, 0.194, 0.121, 0.054, 0.016);

vec4 BrightPart(vec4 c) {
    return vec4(max(c.rgb - vec3(BloomThreshold), vec3(0.0)) / (1.0 - BloomThreshold), 1.0);
}
}

fragment CopyPS {
void main() {
    fragColor = texture(SourceTexture, quadUV);
}
}

fragment GlowHPS {
void main() {
    float step = 4.0 * SAR.x / float(textureSize(SourceTexture, 0).x);
    vec4 sum = BrightPart(texture(SourceTexture, quadUV)) * kGauss[0];
    for (int i = 1; i < 5; ++i) {
        sum += BrightPart(texture(SourceTexture, quadUV + vec2(step * float(i), 0.0))) * kGauss[i];
        sum += BrightPart(texture(SourceTexture, quadUV - vec2(step * float(i), 0.0))) * kGauss[i];
    }
    fragColor = vec4(sum.rgb, 1.0);
}
}

fragment GlowVPS {
void main() {
    float step = SAR.y / float(textureSize(SourceTexture, 0).y);
    vec4 sum = texture(SourceTexture, quadUV) * kGauss[0];
    for (int i = 1; i < 5; ++i) {
        sum += texture(SourceTexture, quadUV + vec2(0.0, step * float(i))) * kGauss[i];
        sum += texture(SourceTexture, quadUV - vec2(0.0, step * float(i))) * kGauss[i];
    }
    fragColor = vec4(sum.rgb, 1.0);
}
}

fragment CombinePS {
void main() {
    vec4 scene = texture(SourceTexture, quadUV);
    vec3 glow = texture(BloomTexture, quadUV).rgb * BloomStrength;
    fragColor = vec4(min(scene.rgb + glow, vec3(1.0)), scene.a);
}
}

technique P { pass { vertex = QuadVS; fragment = CopyPS; ZEnable = false; CullMode = None; AlphaBlendEnable = false; AlphaTestEnable = false; FogEnable = false; } }
technique BL { pass { vertex = QuadVS; fragment = CombinePS; ZEnable = false; CullMode = None; AlphaBlendEnable = false; AlphaTestEnable = false; FogEnable = false; } }
technique GBH { pass { vertex = QuadVS; fragment = GlowHPS; ZEnable = false; CullMode = None; AlphaBlendEnable = false; AlphaTestEnable = false; FogEnable = false; } }
technique GBV { pass { vertex = QuadVS; fragment = GlowVPS; ZEnable = false; CullMode = None; AlphaBlendEnable = false; AlphaTestEnable = false; FogEnable = false; } }
