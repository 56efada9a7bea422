// The Direct3D 10 effect interfaces: effect, technique, pass and variables.
//
// Techniques, passes and variables belong to their effect: they are not counted and are
// never released on their own. A look-up by a name or index that does not exist returns an
// object whose IsValid() is FALSE and whose calls do nothing or return E_FAIL.
#pragma once

#include "d3d10.h"

typedef enum D3D10_SHADER_VARIABLE_CLASS {
  D3D10_SVC_SCALAR = 0,
  D3D10_SVC_VECTOR = 1,
  D3D10_SVC_MATRIX_ROWS = 2,
  D3D10_SVC_MATRIX_COLUMNS = 3,
  D3D10_SVC_OBJECT = 4,
  D3D10_SVC_STRUCT = 5
} D3D10_SHADER_VARIABLE_CLASS;

typedef enum D3D10_SHADER_VARIABLE_TYPE {
  D3D10_SVT_VOID = 0,
  D3D10_SVT_BOOL = 1,
  D3D10_SVT_INT = 2,
  D3D10_SVT_FLOAT = 3,
  D3D10_SVT_UINT = 19
} D3D10_SHADER_VARIABLE_TYPE;

typedef struct D3D10_EFFECT_DESC {
  BOOL IsChildEffect;
  UINT ConstantBuffers;
  UINT SharedConstantBuffers;
  UINT GlobalVariables;
  UINT SharedGlobalVariables;
  UINT Techniques;
} D3D10_EFFECT_DESC;

typedef struct D3D10_TECHNIQUE_DESC {
  LPCSTR Name;
  UINT Passes;
  UINT Annotations;
} D3D10_TECHNIQUE_DESC;

typedef struct D3D10_PASS_DESC {
  LPCSTR Name;
  UINT Annotations;
  BYTE* pIAInputSignature;  // the vertex shader's inputs, for CreateInputLayout
  SIZE_T IAInputSignatureSize;
  UINT StencilRef;
  UINT SampleMask;
  FLOAT BlendFactor[4];
} D3D10_PASS_DESC;

typedef struct D3D10_EFFECT_TYPE_DESC {
  LPCSTR TypeName;
  D3D10_SHADER_VARIABLE_CLASS Class;
  D3D10_SHADER_VARIABLE_TYPE Type;
  UINT Elements;  // 0 when not an array
  UINT Members;   // struct members
  UINT Rows;
  UINT Columns;
  UINT PackedSize;
  UINT UnpackedSize;
  UINT Stride;
} D3D10_EFFECT_TYPE_DESC;

typedef struct D3D10_EFFECT_VARIABLE_DESC {
  LPCSTR Name;
  LPCSTR Semantic;  // null when the variable has none
  UINT Flags;
  UINT Annotations;
  UINT BufferOffset;
  UINT ExplicitBindPoint;
} D3D10_EFFECT_VARIABLE_DESC;

struct ID3D10EffectType {
  virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D10_EFFECT_TYPE_DESC* desc) = 0;

 protected:
  ~ID3D10EffectType() = default;
};

struct ID3D10EffectScalarVariable;
struct ID3D10EffectVectorVariable;
struct ID3D10EffectMatrixVariable;

struct ID3D10EffectVariable {
  virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
  virtual ID3D10EffectType* STDMETHODCALLTYPE GetType() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D10_EFFECT_VARIABLE_DESC* desc) = 0;
  // Each returns an invalid variable when this one is not of that class.
  virtual ID3D10EffectScalarVariable* STDMETHODCALLTYPE AsScalar() = 0;
  virtual ID3D10EffectVectorVariable* STDMETHODCALLTYPE AsVector() = 0;
  virtual ID3D10EffectMatrixVariable* STDMETHODCALLTYPE AsMatrix() = 0;
  // The variable's bytes as the effect stores them: 32-bit components in order, matrices
  // row by row.
  virtual HRESULT STDMETHODCALLTYPE SetRawValue(void* data, UINT offset, UINT count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRawValue(void* data, UINT offset, UINT count) = 0;

 protected:
  ~ID3D10EffectVariable() = default;
};

struct ID3D10EffectScalarVariable : ID3D10EffectVariable {
  virtual HRESULT STDMETHODCALLTYPE SetFloat(float value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFloat(float* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFloatArray(float* data, UINT offset, UINT count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFloatArray(float* data, UINT offset, UINT count) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetInt(int value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInt(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBool(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBool(BOOL* value) = 0;

 protected:
  ~ID3D10EffectScalarVariable() = default;
};

struct ID3D10EffectVectorVariable : ID3D10EffectVariable {
  virtual HRESULT STDMETHODCALLTYPE SetFloatVector(float* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFloatVector(float* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIntVector(int* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIntVector(int* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoolVector(BOOL* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBoolVector(BOOL* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFloatVectorArray(float* data, UINT offset, UINT count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFloatVectorArray(float* data, UINT offset, UINT count) = 0;

 protected:
  ~ID3D10EffectVectorVariable() = default;
};

// Matrices travel in D3DXMATRIX form: sixteen floats, row by row, for row vectors. In the
// shader, mul(v, M) then computes v x M with M exactly as given.
struct ID3D10EffectMatrixVariable : ID3D10EffectVariable {
  virtual HRESULT STDMETHODCALLTYPE SetMatrix(float* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMatrix(float* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMatrixArray(float* data, UINT offset, UINT count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMatrixArray(float* data, UINT offset, UINT count) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMatrixTranspose(float* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMatrixTranspose(float* data) = 0;

 protected:
  ~ID3D10EffectMatrixVariable() = default;
};

struct ID3D10EffectPass {
  virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D10_PASS_DESC* desc) = 0;
  // Binds the pass's programs, the effect's current variable values and the pass's states on
  // the device. Flags must be 0.
  virtual HRESULT STDMETHODCALLTYPE Apply(UINT Flags) = 0;

 protected:
  ~ID3D10EffectPass() = default;
};

struct ID3D10EffectTechnique {
  virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D10_TECHNIQUE_DESC* desc) = 0;
  virtual ID3D10EffectPass* STDMETHODCALLTYPE GetPassByIndex(UINT index) = 0;
  virtual ID3D10EffectPass* STDMETHODCALLTYPE GetPassByName(LPCSTR name) = 0;

 protected:
  ~ID3D10EffectTechnique() = default;
};

DEFINE_INTERFACE_ID(ID3D10Effect, 0x51b0ca8b, 0xec0b, 0x4519, 0x87, 0x0d, 0x8e, 0xe1, 0xcb, 0x50,
                    0x17, 0xc7);

struct ID3D10Effect : IUnknown {
  virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevice(ID3D10Device** device) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D10_EFFECT_DESC* desc) = 0;
  virtual ID3D10EffectVariable* STDMETHODCALLTYPE GetVariableByIndex(UINT index) = 0;
  virtual ID3D10EffectVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR name) = 0;
  virtual ID3D10EffectVariable* STDMETHODCALLTYPE GetVariableBySemantic(LPCSTR semantic) = 0;
  virtual ID3D10EffectTechnique* STDMETHODCALLTYPE GetTechniqueByIndex(UINT index) = 0;
  virtual ID3D10EffectTechnique* STDMETHODCALLTYPE GetTechniqueByName(LPCSTR name) = 0;

 protected:
  ~ID3D10Effect() = default;
};
