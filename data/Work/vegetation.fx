// Grass. A first version: it declares what the engine binds and draws plainly.
#include "common.fxh"

mat4 VPM;
texture tex;
texture texlb;
vec4 wind[16];
vec4 p00;
vec4 p01;
vec4 p10;
vec4 p11;

varying vec2 vUV;

vertex VS {
void main() {
    vUV = inTexCoord0.xy;
    gl_Position = VPM * vec4(inPosition.xyz, 1.0);
}
}

fragment PS {
void main() {
    fragColor = texture(tex, vUV);
}
}

technique Grass { pass { vertex = VS; fragment = PS; } }
