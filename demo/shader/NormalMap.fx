effect 1
# The field's material techniques, chosen by id: 0 DefaultMap, 1 DefaultMap2,
# 2 GrassMap, 3 FurMap, 4 NormalMap, 5 ParallaxMap, 6 ReflectMap, 7 WaterMap,
# 8 UnderMap, 9 WaterUnderMap. Lighting is worked in the object's own space:
# the program hands the lights and the eye over already taken there.
param float4x4 mWV
param float4x4 mP
param float4 vEyePos 0 0 0 1
param float4 AmbientColor
param block 832 LightObj
# The lights that are on: LightCount of them, their slots in LightObj four
# bits each from the lowest in LightSlots (0x76543210 unless set: all eight,
# the unused ones skipped by their type).
param int LightCount 8
param int LightSlots 1985229328
param block 68 Material
param float4 LightSpecular
param float Power
param float4 vFog
param texture DecaleTex
param float4x4 mTex0
param float4x4 mTex1
param texture MultiMap
param bool MultiEnable false
param float Time
param float GrassU
param float GrassV
param float GrassSpeed 1
param float GrassRand
param bool FurEnable false
param float FurAlpha 1
param float FurLength
param texture NormalMap
param float WaterWave 0.05
param texture ReflectMap
param float Aspect 1
param bool ReflectEnable false
param texturecube CubeMap
param bool CubeEnable false
param texture UnderMap
param float UnderWave 0.02
param float HeightScale

common
// LightObj: eight lights of 26 words each: type (1 point, 2 spot,
// 3 directional, anything else unused), diffuse, specular, ambient,
// position, direction, range, falloff, attenuation 0-2, theta, phi.
float light_word(int i) { return LightObj[i >> 2][i & 3]; }
vec3 light_vec3(int i) { return vec3(light_word(i), light_word(i + 1), light_word(i + 2)); }
const int light_stride = 26;

// Material: diffuse, ambient, specular, emissive, power.
vec4 material_diffuse() { return Material[0]; }
vec3 material_ambient() { return Material[1].rgb; }
vec3 material_emissive() { return Material[3].rgb; }

// The lit colour of a point p with normal n, both in object space: what
// the device's lighting would give with the current material. Point lights
// come with range 1 and spots with plain attenuation, so range is not a
// cut-off here. Directional lights weigh the normal by theta and add phi
// (theta 0, phi 1 while lighting is off: full light whatever the normal).
vec4 lit_colour(vec4 base, vec3 p, vec3 n) {
    vec3 diffuse = vec3(0.0), ambient = AmbientColor.rgb, specular = vec3(0.0);
    vec3 to_eye = normalize(vEyePos.xyz / max(vEyePos.w, 1e-6) - p);
    // Only the lights named on: a pixel does no work for the others.
    int count = min(LightCount, 8);
    for (int k = 0; k < count; ++k) {
        int at = ((LightSlots >> (k * 4)) & 7) * light_stride;
        int type = floatBitsToInt(light_word(at));
        if (type < 1 || type > 3) continue;
        vec3 light_diffuse = light_vec3(at + 1), light_specular = light_vec3(at + 5), light_ambient = light_vec3(at + 9);
        vec3 position = light_vec3(at + 13), direction = light_vec3(at + 16);
        float falloff = light_word(at + 20);
        vec3 attenuation = light_vec3(at + 21);
        float theta = light_word(at + 24), phi = light_word(at + 25);
        vec3 to_light;
        float weight = 1.0;
        if (type == 3) {
            to_light = -direction;
        } else {
            vec3 d = position - p;
            float distance = length(d);
            to_light = d / max(distance, 1e-6);
            weight = 1.0 / max(dot(attenuation, vec3(1.0, distance, distance * distance)), 1e-6);
            if (type == 2) {
                float rho = dot(-to_light, direction);
                float inner = cos(theta * 0.5), outer = cos(phi * 0.5);
                float spot = rho > inner ? 1.0 : rho <= outer ? 0.0 : pow((rho - outer) / max(inner - outer, 1e-6), falloff);
                weight *= spot;
            }
        }
        float facing = max(dot(n, to_light), 0.0);
        float amount = type == 3 ? theta * facing + phi : facing;
        diffuse += light_diffuse * amount * weight;
        ambient += light_ambient * weight;
        if (facing > 0.0 && Power > 0.0)
            specular += light_specular * pow(max(dot(n, normalize(to_light + to_eye)), 0.0), Power) * weight;
    }
    vec4 m = material_diffuse();
    vec3 colour = base.rgb * clamp(diffuse * m.rgb + ambient * material_ambient() + material_emissive(), 0.0, 1.0);
    return vec4(colour + specular * LightSpecular.rgb, base.a * m.a);
}

// Fog by view depth; vFog zero means fog is off.
vec4 fogged(vec4 c, float view_depth) {
    if (vFog.x == 0.0 && vFog.y == 0.0) return c;
    float f = clamp(vFog.x + vFog.y * view_depth, 0.0, 1.0);
    return vec4(mix(fog_colour.rgb, c.rgb, f), c.a);
}

// A stage's texture transform on two coordinates, as the fixed stages do it.
vec2 stage_uv(mat4 m, vec2 uv) { return (m * vec4(uv, 1.0, 0.0)).xy; }

// The decal times the multi-layer texture when there is one.
vec4 decal_colour(vec2 uv, vec2 multi_uv) {
    vec4 c = texture(DecaleTex, uv);
    if (MultiEnable) c *= texture(MultiMap, multi_uv);
    return c;
}

// Screen position (0-1, rows downwards) from a clip position.
vec2 screen_uv(vec4 clip) { return vec2(0.5 + 0.5 * clip.x / clip.w, 0.5 - 0.5 * clip.y / clip.w); }

// Unset or absurd ratios (nothing may set it) count as square.
float aspect_ratio() { return Aspect > 0.0 && Aspect < 100.0 ? Aspect : 1.0; }

// A tangent-space normal of the normal map into object space.
vec3 mapped_normal(vec2 uv, vec3 tangent, vec3 binormal, vec3 normal) {
    vec3 t = texture(NormalMap, uv).xyz * 2.0 - 1.0;
    return normalize(tangent * t.x + binormal * t.y + normal * t.z);
}

// How far the bumps of a mapped normal n lean away from the surface's own
// normal, along its tangent and binormal: the shift of a screen image.
vec2 bump_lean(vec3 n, vec3 tangent, vec3 binormal, vec3 normal) {
    vec3 lean = n - normalize(normal);
    return vec2(dot(lean, normalize(tangent)), dot(lean, normalize(binormal))) * vec2(1.0, aspect_ratio());
}

// What a reflecting surface mirrors: the REFLECT image at the screen
// position moved by the lean of the bumps, else the cube map along the
// reflected eye ray; none without either.
vec4 reflection(vec2 screen, vec3 p, vec3 n, vec2 lean) {
    if (ReflectEnable) return texture(ReflectMap, screen + lean * WaterWave);
    if (CubeEnable) return texture(CubeMap, reflect(p - vEyePos.xyz / max(vEyePos.w, 1e-6), n));
    return vec4(0.0);
}
bool reflects() { return ReflectEnable || CubeEnable; }

// More mirror at grazing angles.
float fresnel(vec3 p, vec3 n) {
    vec3 to_eye = normalize(vEyePos.xyz / max(vEyePos.w, 1e-6) - p);
    return mix(0.25, 1.0, pow(1.0 - max(dot(n, to_eye), 0.0), 3.0));
}

// The water's normal: two layers of the normal map scrolling apart.
vec3 wave_normal(vec2 uv, vec3 tangent, vec3 binormal, vec3 normal) {
    vec2 drift = vec2(Time * WaterWave);
    vec3 a = mapped_normal(uv + drift * vec2(1.0, 0.5), tangent, binormal, normal);
    vec3 b = mapped_normal(uv * 0.8 + drift * vec2(-0.6, 0.8), tangent, binormal, normal);
    return normalize(a + b);
}
// The lit surface with the mirror image mixed in when there is one.
vec4 water_surface(vec4 base, vec3 p, vec3 n, vec2 lean, vec2 screen) {
    vec4 c = lit_colour(base, p, n);
    if (reflects()) c.rgb = mix(c.rgb, reflection(screen, p, n, lean).rgb, fresnel(p, n));
    return c;
}

// The water laid over the UNDER image (what lies below it, seen with the
// same camera) bent by the waves; the result is opaque, the image already
// holds what the translucent water would show.
vec4 over_under(vec4 c, vec2 screen, vec2 lean) {
    vec4 under = texture(UnderMap, screen + lean * UnderWave);
    return vec4(mix(under.rgb, c.rgb, c.a), 1.0);
}
end common

technique DefaultMap
pass P0
vertex
out vec3 v_pos; out vec3 v_normal; out vec2 v_uv; out vec2 v_multi; out vec4 v_colour; out float v_depth;
void main() {
    vec4 view = mWV * vec4(a_position.xyz, 1.0);
    gl_Position = clip_position(mP * view);
    v_pos = a_position.xyz; v_normal = a_normal; v_colour = a_diffuse; v_depth = view.z;
    v_uv = stage_uv(mTex0, a_tex0.xy);
    v_multi = stage_uv(mTex1, a_tex1.xy);
}
end vertex
fragment
in vec3 v_pos; in vec3 v_normal; in vec2 v_uv; in vec2 v_multi; in vec4 v_colour; in float v_depth;
void main() {
    vec4 c = decal_colour(v_uv, v_multi) * v_colour;
    frag_colour = fogged(lit_colour(c, v_pos, normalize(v_normal)), v_depth);
}
end fragment

technique DefaultMap2
pass P0
vertex
out vec3 v_pos; out vec3 v_normal; out vec2 v_uv0; out vec2 v_uv1; out vec2 v_multi; out vec4 v_colour; out float v_depth;
void main() {
    vec4 view = mWV * vec4(a_position.xyz, 1.0);
    gl_Position = clip_position(mP * view);
    v_pos = a_position.xyz; v_normal = a_normal; v_colour = a_diffuse; v_depth = view.z;
    // Two scrolling layers of the one texture on the same coordinates.
    v_uv0 = stage_uv(mTex0, a_tex0.xy);
    v_uv1 = stage_uv(mTex1, a_tex0.xy);
    v_multi = stage_uv(mTex1, a_tex1.xy);
}
end vertex
fragment
in vec3 v_pos; in vec3 v_normal; in vec2 v_uv0; in vec2 v_uv1; in vec2 v_multi; in vec4 v_colour; in float v_depth;
void main() {
    // A multi-layer texture takes the second stage in place of the second
    // layer, as with the fixed stages.
    if (MultiEnable) {
        vec4 c = decal_colour(v_uv0, v_multi) * v_colour;
        frag_colour = fogged(lit_colour(c, v_pos, normalize(v_normal)), v_depth);
        return;
    }
    vec4 first = texture(DecaleTex, v_uv0), second = texture(DecaleTex, v_uv1);
    // Alpha doubled at each layer, as the fixed stages' modulate2x.
    float alpha = clamp(clamp(first.a * v_colour.a * 2.0, 0.0, 1.0) * second.a * 2.0, 0.0, 1.0);
    vec4 c = vec4(first.rgb * second.rgb * v_colour.rgb, alpha);
    frag_colour = fogged(lit_colour(c, v_pos, normalize(v_normal)), v_depth);
}
end fragment

technique GrassMap
pass P0
vertex
out vec3 v_pos; out vec3 v_normal; out vec2 v_uv; out vec2 v_multi; out vec4 v_colour; out float v_depth;
void main() {
    // The sway weight is the red of the second colour: 0 at the roots.
    float weight = a_specular.r;
    vec3 p = a_position.xyz;
    float wave = sin(Time * GrassSpeed * 6.2831853 + GrassRand * (p.x + p.z));
    p += vec3(GrassU, 0.0, GrassV) * weight * wave;
    vec4 view = mWV * vec4(p, 1.0);
    gl_Position = clip_position(mP * view);
    v_pos = p; v_normal = a_normal; v_colour = a_diffuse; v_depth = view.z;
    v_uv = stage_uv(mTex0, a_tex0.xy);
    v_multi = stage_uv(mTex1, a_tex1.xy);
}
end vertex
fragment
in vec3 v_pos; in vec3 v_normal; in vec2 v_uv; in vec2 v_multi; in vec4 v_colour; in float v_depth;
void main() {
    vec4 c = decal_colour(v_uv, v_multi) * v_colour;
    frag_colour = fogged(lit_colour(c, v_pos, normalize(v_normal)), v_depth);
}
end fragment

technique FurMap
pass P0
vertex
out vec3 v_pos; out vec3 v_normal; out vec2 v_uv; out vec2 v_multi; out vec2 v_raw; out vec4 v_colour; out float v_depth;
void main() {
    // One shell: the surface pushed out along its normal.
    vec3 p = a_position.xyz + (FurEnable ? normalize(a_normal) * FurLength : vec3(0.0));
    vec4 view = mWV * vec4(p, 1.0);
    gl_Position = clip_position(mP * view);
    v_pos = p; v_normal = a_normal; v_colour = a_diffuse; v_depth = view.z;
    v_uv = stage_uv(mTex0, a_tex0.xy);
    v_multi = stage_uv(mTex1, a_tex1.xy);
    v_raw = a_tex0.xy;
}
end vertex
fragment
in vec3 v_pos; in vec3 v_normal; in vec2 v_uv; in vec2 v_multi; in vec2 v_raw; in vec4 v_colour; in float v_depth;
void main() {
    vec4 c = lit_colour(decal_colour(v_uv, v_multi) * v_colour, v_pos, normalize(v_normal));
    // The fur picture says where hairs stand; outer shells are fainter.
    vec4 hairs = FurEnable ? texture(NormalMap, v_raw * 4.0) : vec4(1.0);
    frag_colour = fogged(vec4(c.rgb, c.a * FurAlpha * hairs.r * hairs.a), v_depth);
}
end fragment

technique NormalMap
pass P0
vertex
out vec3 v_pos; out vec3 v_normal; out vec3 v_tangent; out vec3 v_binormal; out vec2 v_uv; out vec2 v_raw; out vec4 v_colour; out float v_depth;
void main() {
    vec4 view = mWV * vec4(a_position.xyz, 1.0);
    gl_Position = clip_position(mP * view);
    v_pos = a_position.xyz; v_normal = a_normal; v_tangent = a_tangent; v_binormal = a_binormal;
    v_colour = a_diffuse; v_depth = view.z;
    v_uv = stage_uv(mTex0, a_tex0.xy);
    v_raw = a_tex0.xy;
}
end vertex
fragment
in vec3 v_pos; in vec3 v_normal; in vec3 v_tangent; in vec3 v_binormal; in vec2 v_uv; in vec2 v_raw; in vec4 v_colour; in float v_depth;
void main() {
    vec3 n = mapped_normal(v_raw, v_tangent, v_binormal, v_normal);
    frag_colour = fogged(lit_colour(texture(DecaleTex, v_uv) * v_colour, v_pos, n), v_depth);
}
end fragment

technique ParallaxMap
pass P0
vertex
out vec3 v_pos; out vec3 v_normal; out vec3 v_tangent; out vec3 v_binormal; out vec2 v_uv; out vec2 v_raw; out vec4 v_colour; out float v_depth;
void main() {
    vec4 view = mWV * vec4(a_position.xyz, 1.0);
    gl_Position = clip_position(mP * view);
    v_pos = a_position.xyz; v_normal = a_normal; v_tangent = a_tangent; v_binormal = a_binormal;
    v_colour = a_diffuse; v_depth = view.z;
    v_uv = stage_uv(mTex0, a_tex0.xy);
    v_raw = a_tex0.xy;
}
end vertex
fragment
in vec3 v_pos; in vec3 v_normal; in vec3 v_tangent; in vec3 v_binormal; in vec2 v_uv; in vec2 v_raw; in vec4 v_colour; in float v_depth;
void main() {
    // The normal map's alpha is the height: the texel seen moves towards
    // the eye by it, in the surface's own axes.
    vec3 to_eye = normalize(vEyePos.xyz / max(vEyePos.w, 1e-6) - v_pos);
    vec2 eye_ts = vec2(dot(to_eye, normalize(v_tangent)), dot(to_eye, normalize(v_binormal)));
    float height = (texture(NormalMap, v_raw).a - 0.5) * HeightScale * 0.04;
    vec2 shift = eye_ts * height;
    vec3 n = mapped_normal(v_raw + shift, v_tangent, v_binormal, v_normal);
    frag_colour = fogged(lit_colour(texture(DecaleTex, v_uv + shift) * v_colour, v_pos, n), v_depth);
}
end fragment

technique ReflectMap
pass P0
vertex
out vec3 v_pos; out vec3 v_normal; out vec3 v_tangent; out vec3 v_binormal; out vec2 v_uv; out vec2 v_raw; out vec4 v_colour; out vec4 v_clip; out float v_depth;
void main() {
    vec4 view = mWV * vec4(a_position.xyz, 1.0);
    v_clip = mP * view;
    gl_Position = clip_position(v_clip);
    v_pos = a_position.xyz; v_normal = a_normal; v_tangent = a_tangent; v_binormal = a_binormal;
    v_colour = a_diffuse; v_depth = view.z;
    v_uv = stage_uv(mTex0, a_tex0.xy);
    v_raw = a_tex0.xy;
}
end vertex
fragment
in vec3 v_pos; in vec3 v_normal; in vec3 v_tangent; in vec3 v_binormal; in vec2 v_uv; in vec2 v_raw; in vec4 v_colour; in vec4 v_clip; in float v_depth;
void main() {
    vec3 n = mapped_normal(v_raw, v_tangent, v_binormal, v_normal);
    frag_colour = fogged(water_surface(texture(DecaleTex, v_uv) * v_colour, v_pos, n, bump_lean(n, v_tangent, v_binormal, v_normal), screen_uv(v_clip)), v_depth);
}
end fragment

technique WaterMap
pass P0
vertex
out vec3 v_pos; out vec3 v_normal; out vec3 v_tangent; out vec3 v_binormal; out vec2 v_uv; out vec2 v_raw; out vec4 v_colour; out vec4 v_clip; out float v_depth;
void main() {
    vec4 view = mWV * vec4(a_position.xyz, 1.0);
    v_clip = mP * view;
    gl_Position = clip_position(v_clip);
    v_pos = a_position.xyz; v_normal = a_normal; v_tangent = a_tangent; v_binormal = a_binormal;
    v_colour = a_diffuse; v_depth = view.z;
    v_uv = stage_uv(mTex0, a_tex0.xy);
    v_raw = a_tex0.xy;
}
end vertex
fragment
in vec3 v_pos; in vec3 v_normal; in vec3 v_tangent; in vec3 v_binormal; in vec2 v_uv; in vec2 v_raw; in vec4 v_colour; in vec4 v_clip; in float v_depth;
void main() {
    vec3 n = wave_normal(v_raw, v_tangent, v_binormal, v_normal);
    frag_colour = fogged(water_surface(texture(DecaleTex, v_uv) * v_colour, v_pos, n, bump_lean(n, v_tangent, v_binormal, v_normal), screen_uv(v_clip)), v_depth);
}
end fragment

technique UnderMap
pass P0
vertex
out vec3 v_pos; out vec3 v_normal; out vec3 v_tangent; out vec3 v_binormal; out vec2 v_uv; out vec2 v_raw; out vec4 v_colour; out vec4 v_clip; out float v_depth;
void main() {
    vec4 view = mWV * vec4(a_position.xyz, 1.0);
    v_clip = mP * view;
    gl_Position = clip_position(v_clip);
    v_pos = a_position.xyz; v_normal = a_normal; v_tangent = a_tangent; v_binormal = a_binormal;
    v_colour = a_diffuse; v_depth = view.z;
    v_uv = stage_uv(mTex0, a_tex0.xy);
    v_raw = a_tex0.xy;
}
end vertex
fragment
in vec3 v_pos; in vec3 v_normal; in vec3 v_tangent; in vec3 v_binormal; in vec2 v_uv; in vec2 v_raw; in vec4 v_colour; in vec4 v_clip; in float v_depth;
void main() {
    vec3 n = wave_normal(v_raw, v_tangent, v_binormal, v_normal);
    vec4 c = lit_colour(texture(DecaleTex, v_uv) * v_colour, v_pos, n);
    frag_colour = fogged(over_under(c, screen_uv(v_clip), bump_lean(n, v_tangent, v_binormal, v_normal)), v_depth);
}
end fragment

technique WaterUnderMap
pass P0
vertex
out vec3 v_pos; out vec3 v_normal; out vec3 v_tangent; out vec3 v_binormal; out vec2 v_uv; out vec2 v_raw; out vec4 v_colour; out vec4 v_clip; out float v_depth;
void main() {
    vec4 view = mWV * vec4(a_position.xyz, 1.0);
    v_clip = mP * view;
    gl_Position = clip_position(v_clip);
    v_pos = a_position.xyz; v_normal = a_normal; v_tangent = a_tangent; v_binormal = a_binormal;
    v_colour = a_diffuse; v_depth = view.z;
    v_uv = stage_uv(mTex0, a_tex0.xy);
    v_raw = a_tex0.xy;
}
end vertex
fragment
in vec3 v_pos; in vec3 v_normal; in vec3 v_tangent; in vec3 v_binormal; in vec2 v_uv; in vec2 v_raw; in vec4 v_colour; in vec4 v_clip; in float v_depth;
void main() {
    vec3 n = wave_normal(v_raw, v_tangent, v_binormal, v_normal);
    vec2 screen = screen_uv(v_clip), lean = bump_lean(n, v_tangent, v_binormal, v_normal);
    frag_colour = fogged(over_under(water_surface(texture(DecaleTex, v_uv) * v_colour, v_pos, n, lean, screen), screen, lean), v_depth);
}
end fragment
