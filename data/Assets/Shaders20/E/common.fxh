// Camera and sun values every effect shares through the effect pool.
#ifndef COMMON_FXH
#define COMMON_FXH

shared float nearwidth;
shared float depth;
shared float zn = 1.0;
shared float zf = 1000.0;
shared vec4 vca;
shared vec4 campos;
shared vec4 near;
shared vec4 ambient = {0.3, 0.3, 0.3, 1.0};
shared vec4 sunlight = {1.0, 1.0, 1.0, 1.0};
shared mat4 g_mViewProjection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
shared vec4 g_vLightDir = {0.0, 0.0, -1.0, 0.0};
shared vec4 g_cLightAmbient = {0.3, 0.3, 0.3, 1.0};
shared vec4 g_cLightDiffuse = {1.0, 1.0, 1.0, 1.0};
shared vec4 g_vWind;

glsl {
// Lambert term of a light travelling along dir.
float Lambert(vec3 n, vec3 dir) {
    return max(dot(normalize(n), -normalize(dir)), 0.0);
}
}

#endif
