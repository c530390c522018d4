// River decals. A first version: it declares what the engine binds and draws plainly.
#include "common.fxh"

float g_fTime;
texture tex_waves { AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; };

varying vec2 vUV;
varying vec4 vColor;

vertex VS {
void main() {
    vUV = inTexCoord0.xy;
    vColor = inColor0;
    gl_Position = g_mViewProjection * vec4(inPosition.xyz, 1.0);
}
}

fragment PS {
void main() {
    fragColor = vColor;
}
}

technique River { pass { vertex = VS; fragment = PS; } }
