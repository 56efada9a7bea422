cbuffer C { float4 Colours[4] = {{1,0,0,1},{0,1,0,1},{0,0,1,1},{1,1,1,1}}; int Which = 2; };
float4 VS(float3 p : POSITION) : SV_Position { float a[3] = {1, 2, 3}; a[(int)p.x] = 4; return float4(p * a[Which % 3], 1); }
float4 PS(float4 q : SV_Position) : SV_Target { return Colours[(int)q.x & 3]; }
technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(CompileShader(ps_4_0, PS())); } }