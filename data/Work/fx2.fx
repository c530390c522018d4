// Post-process passes of the world's frame. A first version: it declares what the engine binds and draws plainly.
#include "common.fxh"

mat4 VPM;
vec4 SAR;
texture SourceTexture { AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };

#ifdef DEPTH_EXP
float depthExplosion = 1.0;
#else
float depthExplosion = 0.0;
#endif

varying vec2 vUV;

vertex VS {
void main() {
    gl_Position = vec4(inPosition.xyz, 1.0);
    vUV = inTexCoord0.xy;
}
}

fragment PS {
void main() {
    fragColor = texture(SourceTexture, vUV);
}
}

technique P { pass { vertex = VS; fragment = PS; } }
technique BL { pass { vertex = VS; fragment = PS; } }
technique GBH { pass { vertex = VS; fragment = PS; } }
technique GBV { pass { vertex = VS; fragment = PS; } }
