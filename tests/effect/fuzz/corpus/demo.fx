// The shaders of the triangle demos.
//
// Every corner goes through world, view and projection, in that order (row vectors:
// mul(position, M) is position x M). The three matrices start as the identity, so a demo
// that sets none of them draws its corners exactly where they are given: the still demo's
// triangle fills half the window with its apex at the top centre.

float4x4 Worldmatrix = {1, 0, 0, 0,
                        0, 1, 0, 0,
                        0, 0, 1, 0,
                        0, 0, 0, 1};
float4x4 Viewmatrix = {1, 0, 0, 0,
                       0, 1, 0, 0,
                       0, 0, 1, 0,
                       0, 0, 0, 1};
float4x4 Projectionmatrix = {1, 0, 0, 0,
                             0, 1, 0, 0,
                             0, 0, 1, 0,
                             0, 0, 0, 1};

// A deep blue that stands out on the white background.
static const float4 TriangleColour = float4(0.12, 0.35, 0.75, 1.0);

float4 TransformCorner(float3 position : POSITION) : SV_Position
{
    float4 world = mul(float4(position, 1.0), Worldmatrix);
    float4 view = mul(world, Viewmatrix);
    return mul(view, Projectionmatrix);
}

float4 ColourTriangle() : SV_Target
{
    return TriangleColour;
}

technique10 Triangle
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_4_0, TransformCorner()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, ColourTriangle()));
    }
}
