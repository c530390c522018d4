// Up to 16 dynamic point lights (position, colour, count).
#ifndef LIGHTS_FXH
#define LIGHTS_FXH

vec4 AUXLightPos[16];
vec4 AUXLightCol[16];
int AUXLightNum = 0;

glsl {
// The light that dynamic lights add at a point with normal n.
vec3 DynamicLights(vec3 p, vec3 n) {
    vec3 sum = vec3(0.0);
#ifdef DYN_LIGHTS
    vec3 nn = normalize(n);
    for (int i = 0; i < 16; ++i) {
        if (i >= AUXLightNum) break;
        vec3 d = AUXLightPos[i].xyz - p;
        float dist = length(d);
        float fall = clamp(1.0 - dist / 30.0, 0.0, 1.0);
        sum += AUXLightCol[i].rgb * fall * max(dot(nn, d / max(dist, 1e-4)), 0.0);
    }
#endif
    return sum;
}
}

#endif
