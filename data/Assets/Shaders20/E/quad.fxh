// A stage pair for screen-space passes: positions already in clip space.
#ifndef QUAD_FXH
#define QUAD_FXH

varying vec2 quadUV;

vertex QuadVS {
void main() {
    gl_Position = vec4(inPosition.xyz, 1.0);
    quadUV = inTexCoord0.xy;
}
}

#endif
