effect 1
# The scenario's mask transition. A layer comes in where its mask is ahead
# of the layer's alpha: the vertex alpha is the progress p (0 to 1), the
# mask's alpha m orders the texels (higher first), and Smooth widens the
# soft edge between shown and not yet shown. At p = 1 every texel shows, at
# p = 0 none. The quad is pre-transformed: ViewportRect (left, top, width,
# height in pixels) turns its pixels into clip space.
param float Smooth 0
param float4 ViewportRect 0 0 1280 720
param texture LayerTex
param texture MaskTex

technique universal
pass P0
state ALPHABLENDENABLE TRUE
state SRCBLEND 5
state DESTBLEND 6
vertex
out vec4 v_colour;
out vec2 v_uv;
out vec2 v_mask_uv;
void main() {
    vec2 ndc = (a_position.xy + 0.5 - ViewportRect.xy) / ViewportRect.zw * 2.0 - 1.0;
    gl_Position = clip_position(vec4(ndc.x, -ndc.y, 0.5, 1.0));
    v_colour = a_diffuse;
    v_uv = a_tex0.xy;
    v_mask_uv = a_tex1.xy;
}
end vertex
fragment
in vec4 v_colour;
in vec2 v_uv;
in vec2 v_mask_uv;
void main() {
    vec4 base = texture(LayerTex, v_uv) * vec4(v_colour.rgb, 1.0);
    float m = texture(MaskTex, v_mask_uv).a;
    float width = max(Smooth, 1.0 / 255.0);
    float shown = clamp((m + v_colour.a * (1.0 + width) - 1.0) / width, 0.0, 1.0);
    frag_colour = vec4(base.rgb, base.a * shown);
}
end fragment
