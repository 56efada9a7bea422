// A typical effect of the demos: three matrices, a vertex shader taking float3 POSITION and
// a pixel shader of one colour.
float4x4 Worldmatrix;
float4x4 Viewmatrix;
float4x4 Projectionmatrix;

struct VertexOut {
  float4 position : SV_Position;
};

VertexOut TransformVertex(float3 position : POSITION) {
  VertexOut result;
  float4 p = float4(position, 1.0f);
  p = mul(p, Worldmatrix);
  p = mul(p, Viewmatrix);
  result.position = mul(p, Projectionmatrix);
  return result;
}

float4 Colour(VertexOut input) : SV_Target {
  return float4(0.9f, 0.3f, 0.1f, 1.0f);
}

technique10 Triangle {
  pass P1 { SetVertexShader(CompileShader(vs_4_0, TransformVertex())); SetPixelShader(CompileShader(ps_4_0, Colour())); }
  pass P0 {
    SetVertexShader(CompileShader(vs_4_0, TransformVertex()));
    SetGeometryShader(NULL);
    SetPixelShader(CompileShader(ps_4_0, Colour()));
  }
}
