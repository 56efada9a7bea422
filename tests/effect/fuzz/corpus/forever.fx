float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }
float4 PS(float4 q : SV_Position) : SV_Target { float s = 0; for (int i = 0; i >= 0; i += 0) s += 1; return s; }
technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(CompileShader(ps_4_0, PS())); } }