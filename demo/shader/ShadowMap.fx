effect 1
# The field's shadow map. Pass 0 draws the casters' depth as the light sees
# it into the red channel of the float target (cleared to 1.0, the far
# plane); pass 1 draws the receivers once more over the finished frame and
# multiplies it: 1.0 where lit, LightAmbient where the map holds something
# nearer to the light.
param float4x4 mP
param float4x4 mLVP
param float4x4 mWVP
param float4x4 mWV
param float4x4 mTex0
param texture SceneTex
param float LightAmbient 0.3
param texture ShadowTex
param float TexSize 1024
param float Bias 0.01
common
// Cut-out texels (leaves, fences) neither cast nor receive.
const float cut_out_alpha = 0.5;
vec2 stage0_uv(vec2 uv) { return (mTex0 * vec4(uv, 1.0, 0.0)).xy; }
end common

technique RenderShadowScene
pass Caster
state ALPHABLENDENABLE FALSE
state ZWRITEENABLE TRUE
vertex
out vec2 v_uv;
out vec2 v_depth;
void main() {
    vec4 light = mWVP * vec4(a_position.xyz, 1.0);
    gl_Position = clip_position(light);
    v_uv = stage0_uv(a_tex0.xy);
    v_depth = light.zw;
}
end vertex
fragment
in vec2 v_uv;
in vec2 v_depth;
void main() {
    if (texture(SceneTex, v_uv).a < cut_out_alpha) discard;
    frag_colour = vec4(v_depth.x / v_depth.y, 0.0, 0.0, 1.0);
}
end fragment

pass Receiver
state ALPHABLENDENABLE TRUE
state SRCBLEND 1
state DESTBLEND 3
state ZWRITEENABLE FALSE
vertex
out vec2 v_uv;
out vec4 v_light;
void main() {
    gl_Position = clip_position(mP * (mWV * vec4(a_position.xyz, 1.0)));
    v_uv = stage0_uv(a_tex0.xy);
    v_light = mLVP * vec4(a_position.xyz, 1.0);
}
end vertex
fragment
in vec2 v_uv;
in vec4 v_light;
// 1 where the map is at least as far as this point (less the bias).
float lit_at(vec2 uv, float depth) { return depth - Bias > texture(ShadowTex, uv).r ? 0.0 : 1.0; }
void main() {
    if (texture(SceneTex, v_uv).a < cut_out_alpha) discard;
    vec3 p = v_light.xyz / v_light.w;
    vec2 uv = vec2(0.5 + 0.5 * p.x, 0.5 - 0.5 * p.y);  // rows of the target run downwards
    float lit = 1.0;
    // Outside the light's view nothing is known to be in the way.
    if (v_light.w > 0.0 && all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0))) && p.z <= 1.0) {
        float texel = 1.0 / max(TexSize, 1.0);
        lit = 0.0;
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x) lit += lit_at(uv + vec2(x, y) * texel, p.z);
        lit /= 9.0;
    }
    float shade = mix(LightAmbient, 1.0, lit);
    frag_colour = vec4(shade, shade, shade, 1.0);
}
end fragment
