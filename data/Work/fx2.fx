// Post-process passes of the world's frame, drawn as screen quads over the
// frame's texture on stage 0: BL a small box blur, GBH and GBV the
// horizontal and vertical halves of a separable glow; P copies. SAR holds
// the texel size in x and y.
#include "common.fxh"
#include "quad.fxh"

mat4 VPM = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
vec4 SAR = {0.0015625, 0.0020833, 0.0, 0.0};
texture SourceTexture { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };

#ifdef DEPTH_EXP
float depthExplosion = 1.0;
#else
float depthExplosion = 0.0;
#endif

glsl {
const float kGauss[5] = float[5](0.227, 0.194, 0.121, 0.054, 0.016);
}

fragment CopyPS {
void main() {
    fragColor = texture(SourceTexture, quadUV);
}
}

fragment BlurPS {
void main() {
    vec2 d = SAR.xy;
    fragColor = (texture(SourceTexture, quadUV + vec2(-d.x, -d.y)) + texture(SourceTexture, quadUV + vec2(d.x, -d.y)) +
                 texture(SourceTexture, quadUV + vec2(-d.x, d.y)) + texture(SourceTexture, quadUV + vec2(d.x, d.y))) * 0.25;
}
}

fragment GlowHPS {
void main() {
    vec4 sum = texture(SourceTexture, quadUV) * kGauss[0];
    for (int i = 1; i < 5; ++i) {
        sum += texture(SourceTexture, quadUV + vec2(SAR.x * float(i), 0.0)) * kGauss[i];
        sum += texture(SourceTexture, quadUV - vec2(SAR.x * float(i), 0.0)) * kGauss[i];
    }
    fragColor = sum;
}
}

fragment GlowVPS {
void main() {
    vec4 sum = texture(SourceTexture, quadUV) * kGauss[0];
    for (int i = 1; i < 5; ++i) {
        sum += texture(SourceTexture, quadUV + vec2(0.0, SAR.y * float(i))) * kGauss[i];
        sum += texture(SourceTexture, quadUV - vec2(0.0, SAR.y * float(i))) * kGauss[i];
    }
    fragColor = sum;
}
}

technique P { pass { vertex = QuadVS; fragment = CopyPS; ZEnable = false; CullMode = None; } }
technique BL { pass { vertex = QuadVS; fragment = BlurPS; ZEnable = false; CullMode = None; } }
technique GBH { pass { vertex = QuadVS; fragment = GlowHPS; ZEnable = false; CullMode = None; } }
technique GBV {
    pass {
        vertex = QuadVS; fragment = GlowVPS; ZEnable = false; CullMode = None;
        AlphaBlendEnable = true; SrcBlend = One; DestBlend = One;
    }
}
