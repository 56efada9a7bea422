struct V { float4 p : SV_Position; float4 c : COLOR0; };
V VS(float3 p : POSITION) { V v; v.p = float4(p, 1); v.c = 0; for (int i = 0; i < 4; i++) { if (i == 2) continue; v.c += i; } return v; }
float4 PS(V v) : SV_Target { float s = 0; int n = 0; while (n < (int)v.c.x) { n++; if (n > 7) break; s += 0.1; } do { s *= 0.5; } while (s > 1); if (v.c.y > 3) discard; clip(v.c.z - 1); return float4(s, v.c.yzw); }
technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(CompileShader(ps_4_0, PS())); } }