// Flat coloured decals and editor overlays. A first version: it declares what the engine binds and draws plainly.
#include "common.fxh"

vec4 g_Color;

varying vec2 vUV;
varying vec4 inColor;

vertex VS {
void main() {
    vUV = inTexCoord0.xy;
    gl_Position = g_mViewProjection * vec4(inPosition.xyz, 1.0);
    inColor = inColor0;
}
}

fragment PS {
void main() {
    fragColor = g_Color * inColor;
}
}

technique Decal { pass { vertex = VS; fragment = PS; } }
