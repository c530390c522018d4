// The sun's flare. A first version: it declares what the engine binds and draws plainly.
#include "common.fxh"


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

technique Flare { pass { vertex = VS; fragment = PS; } }
