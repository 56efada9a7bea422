RasterizerState R { CullMode = NONE; FrontCounterClockwise = TRUE; };
BlendState B { BlendEnable[0] = TRUE; SrcBlend = SRC_ALPHA; DestBlend = INV_SRC_ALPHA; RenderTargetWriteMask[0] = 0x0F; };
DepthStencilState D { DepthEnable = FALSE; DepthWriteMask = ZERO; };
float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }
float4 PS() : SV_Target { return float4(1, 0, 0, 0.5); }
technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); SetGeometryShader(NULL); SetPixelShader(CompileShader(ps_4_0, PS()));
  SetRasterizerState(R); SetBlendState(B, float4(0, 0, 0, 0), 0xFFFFFFFF); SetDepthStencilState(D, 0); } }