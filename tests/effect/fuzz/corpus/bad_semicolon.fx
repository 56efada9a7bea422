float4 VS(float3 p : POSITION) : SV_Position {
  return float4(p, 1)
}
