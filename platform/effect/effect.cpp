// The effect objects. The effect keeps the variables' current values in one block laid out as
// the constant buffer is; Set* calls write it and mark it dirty, and a pass's Apply uploads
// it (when dirty) before binding the buffer to both stages. Techniques, passes and variables
// live inside the effect and are not counted; a failed look-up returns one of the static
// invalid objects below, whose calls do nothing.
#include "effect.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <strings.h>

#include "conversions.h"
#include "live_objects.h"

namespace fx {

namespace {

class Effect;
class Variable;

// ---- types --------------------------------------------------------------------------------

class EffectType final : public ID3D10EffectType {
 public:
  EffectType() = default;
  explicit EffectType(const EffectVariable& v) : valid_(true), type_(v.type), name_(v.typeName) {
    if (type_.base == Base::Struct) name_ = type_.structDef->name;
    else name_ = type_.Element().Name();
  }
  BOOL STDMETHODCALLTYPE IsValid() override { return valid_; }
  HRESULT STDMETHODCALLTYPE GetDesc(D3D10_EFFECT_TYPE_DESC* d) override {
    if (!d) return E_INVALIDARG;
    *d = D3D10_EFFECT_TYPE_DESC{};
    if (!valid_) return E_FAIL;
    d->TypeName = name_.c_str();
    Type e = type_.Element();
    d->Class = e.base == Base::Struct ? D3D10_SVC_STRUCT
               : e.IsMatrix()         ? D3D10_SVC_MATRIX_ROWS
               : e.IsVector()         ? D3D10_SVC_VECTOR
                                      : D3D10_SVC_SCALAR;
    d->Type = e.base == Base::Float ? D3D10_SVT_FLOAT
              : e.base == Base::Int  ? D3D10_SVT_INT
              : e.base == Base::Uint ? D3D10_SVT_UINT
              : e.base == Base::Bool ? D3D10_SVT_BOOL
                                     : D3D10_SVT_VOID;
    d->Elements = type_.arrayLength;
    d->Members = e.base == Base::Struct ? UINT(e.structDef->fields.size()) : 0;
    d->Rows = e.base == Base::Struct ? 0 : e.rows;
    d->Columns = e.base == Base::Struct ? 0 : e.cols;
    d->PackedSize = d->UnpackedSize = type_.Components() * 4;
    d->Stride = e.Components() * 4;
    return S_OK;
  }

 private:
  bool valid_ = false;
  Type type_;
  std::string name_;
};

EffectType invalidType;

// ---- variables ----------------------------------------------------------------------------

// The data behind every facet of one variable: where its values live and of what type.
class Variable {
 public:
  Variable(Effect* effect, const EffectVariable* info) : effect_(effect), info_(info), type_(*info) {}

  const EffectVariable& info() const { return *info_; }
  EffectType* type() { return &type_; }
  uint32_t components() const { return info_->type.Components(); }
  Base base() const { return info_->type.base; }

  // Writes count 32-bit values of the given base starting at component first.
  HRESULT Write(const void* data, Base from, uint32_t first, uint32_t count);
  HRESULT Read(void* data, Base to, uint32_t first, uint32_t count) const;

  // A row-major 4x4 source (D3DXMATRIX form) into element `element` of a matrix variable.
  HRESULT WriteMatrix(const float* m, uint32_t element, bool transpose);
  HRESULT ReadMatrix(float* m, uint32_t element, bool transpose) const;

  ID3D10EffectScalarVariable* scalar;
  ID3D10EffectVectorVariable* vector;
  ID3D10EffectMatrixVariable* matrix;

 private:
  Effect* effect_;
  const EffectVariable* info_;
  EffectType type_;
};

template <typename I>
class Facet : public I {
 public:
  explicit Facet(Variable* v) : v_(v) {}
  BOOL STDMETHODCALLTYPE IsValid() override { return v_ != nullptr; }
  ID3D10EffectType* STDMETHODCALLTYPE GetType() override { return v_ ? v_->type() : &invalidType; }
  HRESULT STDMETHODCALLTYPE GetDesc(D3D10_EFFECT_VARIABLE_DESC* d) override {
    if (!d) return E_INVALIDARG;
    *d = D3D10_EFFECT_VARIABLE_DESC{};
    if (!v_) return E_FAIL;
    d->Name = v_->info().name.c_str();
    d->Semantic = v_->info().semantic.empty() ? nullptr : v_->info().semantic.c_str();
    d->BufferOffset = v_->info().offset;
    return S_OK;
  }
  ID3D10EffectScalarVariable* STDMETHODCALLTYPE AsScalar() override;
  ID3D10EffectVectorVariable* STDMETHODCALLTYPE AsVector() override;
  ID3D10EffectMatrixVariable* STDMETHODCALLTYPE AsMatrix() override;
  HRESULT STDMETHODCALLTYPE SetRawValue(void* data, UINT offset, UINT count) override {
    if (!v_) return E_FAIL;
    if (offset % 4 || count % 4) return E_INVALIDARG;
    return v_->Write(data, Base::Void, offset / 4, count / 4);
  }
  HRESULT STDMETHODCALLTYPE GetRawValue(void* data, UINT offset, UINT count) override {
    if (!v_) return E_FAIL;
    if (offset % 4 || count % 4) return E_INVALIDARG;
    return v_->Read(data, Base::Void, offset / 4, count / 4);
  }

 protected:
  Variable* v_;
};

class ScalarFacet final : public Facet<ID3D10EffectScalarVariable> {
 public:
  using Facet::Facet;
  HRESULT STDMETHODCALLTYPE SetFloat(float x) override { return Set(&x, Base::Float); }
  HRESULT STDMETHODCALLTYPE GetFloat(float* x) override { return Get(x, Base::Float); }
  HRESULT STDMETHODCALLTYPE SetFloatArray(float* d, UINT offset, UINT count) override {
    return v_ ? v_->Write(d, Base::Float, offset, count) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE GetFloatArray(float* d, UINT offset, UINT count) override {
    return v_ ? v_->Read(d, Base::Float, offset, count) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE SetInt(int x) override { return Set(&x, Base::Int); }
  HRESULT STDMETHODCALLTYPE GetInt(int* x) override { return Get(x, Base::Int); }
  HRESULT STDMETHODCALLTYPE SetBool(BOOL x) override { return Set(&x, Base::Bool); }
  HRESULT STDMETHODCALLTYPE GetBool(BOOL* x) override { return Get(x, Base::Bool); }

 private:
  HRESULT Set(const void* x, Base b) { return v_ ? v_->Write(x, b, 0, 1) : E_FAIL; }
  HRESULT Get(void* x, Base b) { return v_ ? v_->Read(x, b, 0, 1) : E_FAIL; }
};

class VectorFacet final : public Facet<ID3D10EffectVectorVariable> {
 public:
  using Facet::Facet;
  HRESULT STDMETHODCALLTYPE SetFloatVector(float* d) override { return Set(d, Base::Float); }
  HRESULT STDMETHODCALLTYPE GetFloatVector(float* d) override { return Get(d, Base::Float); }
  HRESULT STDMETHODCALLTYPE SetIntVector(int* d) override { return Set(d, Base::Int); }
  HRESULT STDMETHODCALLTYPE GetIntVector(int* d) override { return Get(d, Base::Int); }
  HRESULT STDMETHODCALLTYPE SetBoolVector(BOOL* d) override { return Set(d, Base::Bool); }
  HRESULT STDMETHODCALLTYPE GetBoolVector(BOOL* d) override { return Get(d, Base::Bool); }
  HRESULT STDMETHODCALLTYPE SetFloatVectorArray(float* d, UINT offset, UINT count) override {
    if (!v_) return E_FAIL;
    uint32_t n = uint32_t(v_->info().type.Count());
    return v_->Write(d, Base::Float, offset * n, count * n);
  }
  HRESULT STDMETHODCALLTYPE GetFloatVectorArray(float* d, UINT offset, UINT count) override {
    if (!v_) return E_FAIL;
    uint32_t n = uint32_t(v_->info().type.Count());
    return v_->Read(d, Base::Float, offset * n, count * n);
  }

 private:
  HRESULT Set(const void* d, Base b) {
    return v_ ? v_->Write(d, b, 0, uint32_t(v_->info().type.Count())) : E_FAIL;
  }
  HRESULT Get(void* d, Base b) {
    return v_ ? v_->Read(d, b, 0, uint32_t(v_->info().type.Count())) : E_FAIL;
  }
};

class MatrixFacet final : public Facet<ID3D10EffectMatrixVariable> {
 public:
  using Facet::Facet;
  HRESULT STDMETHODCALLTYPE SetMatrix(float* d) override { return v_ ? v_->WriteMatrix(d, 0, false) : E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetMatrix(float* d) override { return v_ ? v_->ReadMatrix(d, 0, false) : E_FAIL; }
  HRESULT STDMETHODCALLTYPE SetMatrixTranspose(float* d) override { return v_ ? v_->WriteMatrix(d, 0, true) : E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetMatrixTranspose(float* d) override { return v_ ? v_->ReadMatrix(d, 0, true) : E_FAIL; }
  HRESULT STDMETHODCALLTYPE SetMatrixArray(float* d, UINT offset, UINT count) override {
    if (!v_) return E_FAIL;
    if (!d) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) {
      HRESULT hr = v_->WriteMatrix(d + 16 * size_t(i), offset + i, false);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMatrixArray(float* d, UINT offset, UINT count) override {
    if (!v_) return E_FAIL;
    if (!d) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) {
      HRESULT hr = v_->ReadMatrix(d + 16 * size_t(i), offset + i, false);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
};

ScalarFacet invalidScalar(nullptr);
VectorFacet invalidVector(nullptr);
MatrixFacet invalidMatrix(nullptr);

template <typename I>
ID3D10EffectScalarVariable* Facet<I>::AsScalar() {
  return v_ && v_->scalar ? v_->scalar : &invalidScalar;
}
template <typename I>
ID3D10EffectVectorVariable* Facet<I>::AsVector() {
  return v_ && v_->vector ? v_->vector : &invalidVector;
}
template <typename I>
ID3D10EffectMatrixVariable* Facet<I>::AsMatrix() {
  return v_ && v_->matrix ? v_->matrix : &invalidMatrix;
}

// ---- passes and techniques ----------------------------------------------------------------

class EffectPassObject final : public ID3D10EffectPass {
 public:
  EffectPassObject(Effect* effect, const EffectPass* pass) : effect_(effect), pass_(pass) {
    if (pass) signature_ = sw::EncodeSignature(pass->vertex->inputs);
  }
  BOOL STDMETHODCALLTYPE IsValid() override { return pass_ != nullptr; }
  HRESULT STDMETHODCALLTYPE GetDesc(D3D10_PASS_DESC* d) override {
    if (!d) return E_INVALIDARG;
    // An invalid pass describes nothing: a caller that uses the description unchecked then
    // hands an empty signature on, rather than whatever its record held.
    *d = D3D10_PASS_DESC{};
    if (!pass_) return E_FAIL;
    d->Name = pass_->name.c_str();
    d->pIAInputSignature = reinterpret_cast<BYTE*>(signature_.data());
    d->IAInputSignatureSize = signature_.size();
    d->StencilRef = pass_->stencilRef;
    d->SampleMask = pass_->sampleMask;
    std::memcpy(d->BlendFactor, pass_->blendFactor, sizeof d->BlendFactor);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Apply(UINT flags) override;

  ID3D10VertexShader* vertexShader = nullptr;
  ID3D10PixelShader* pixelShader = nullptr;

 private:
  Effect* effect_;
  const EffectPass* pass_;
  std::vector<std::byte> signature_;
};

class EffectTechniqueObject final : public ID3D10EffectTechnique {
 public:
  EffectTechniqueObject(const EffectTechnique* t) : t_(t) {}
  BOOL STDMETHODCALLTYPE IsValid() override { return t_ != nullptr; }
  HRESULT STDMETHODCALLTYPE GetDesc(D3D10_TECHNIQUE_DESC* d) override {
    if (!d) return E_INVALIDARG;
    // An invalid technique has no passes, so a loop over its unchecked description draws none.
    *d = D3D10_TECHNIQUE_DESC{};
    if (!t_) return E_FAIL;
    *d = D3D10_TECHNIQUE_DESC{t_->name.c_str(), UINT(passes.size()), 0};
    return S_OK;
  }
  ID3D10EffectPass* STDMETHODCALLTYPE GetPassByIndex(UINT i) override;
  ID3D10EffectPass* STDMETHODCALLTYPE GetPassByName(LPCSTR name) override;

  std::vector<std::unique_ptr<EffectPassObject>> passes;

 private:
  const EffectTechnique* t_;
};

EffectPassObject invalidPass(nullptr, nullptr);
EffectTechniqueObject invalidTechnique(nullptr);

ID3D10EffectPass* EffectTechniqueObject::GetPassByIndex(UINT i) {
  return i < passes.size() ? passes[i].get() : static_cast<ID3D10EffectPass*>(&invalidPass);
}
ID3D10EffectPass* EffectTechniqueObject::GetPassByName(LPCSTR name) {
  if (name && t_)
    for (size_t i = 0; i < passes.size(); ++i)
      if (t_->passes[i].name == name) return passes[i].get();
  return &invalidPass;
}

// ---- the effect ---------------------------------------------------------------------------

class Effect final : public ID3D10Effect {
 public:
  Effect(CompiledEffect compiled, ID3D10Device* device)
      : compiled_(std::move(compiled)), device_(device) {
    platform::NoteObjectCreated();
    device_->AddRef();
  }
  ~Effect() {
    for (auto& [program, shader] : vertexShaders_) shader->Release();
    for (auto& [program, shader] : pixelShaders_) shader->Release();
    for (auto& s : rasterizers_) if (s) s->Release();
    for (auto& s : blends_) if (s) s->Release();
    for (auto& s : depthStencils_) if (s) s->Release();
    if (buffer_) buffer_->Release();
    device_->Release();
    platform::NoteObjectDestroyed();
  }

  HRESULT Initialise();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != __uuidof(ID3D10Effect) && riid != __uuidof(IUnknown)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<ID3D10Effect*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  BOOL STDMETHODCALLTYPE IsValid() override { return TRUE; }
  HRESULT STDMETHODCALLTYPE GetDevice(ID3D10Device** device) override {
    if (!device) return E_INVALIDARG;
    device_->AddRef();
    *device = device_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDesc(D3D10_EFFECT_DESC* d) override {
    if (!d) return E_INVALIDARG;
    *d = D3D10_EFFECT_DESC{};
    std::vector<std::string> buffers;
    for (const auto& v : compiled_.variables)
      if (std::find(buffers.begin(), buffers.end(), v.cbuffer) == buffers.end())
        buffers.push_back(v.cbuffer);
    d->ConstantBuffers = UINT(buffers.size());
    d->GlobalVariables = UINT(compiled_.variables.size());
    d->Techniques = UINT(techniques_.size());
    return S_OK;
  }
  ID3D10EffectVariable* STDMETHODCALLTYPE GetVariableByIndex(UINT i) override {
    return i < variables_.size() ? Facade(*variables_[i]) : &invalidScalar;
  }
  ID3D10EffectVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR name) override {
    if (name)
      for (auto& v : variables_)
        if (v->info().name == name) return Facade(*v);
    return &invalidScalar;
  }
  ID3D10EffectVariable* STDMETHODCALLTYPE GetVariableBySemantic(LPCSTR semantic) override {
    if (semantic)
      for (auto& v : variables_)
        if (!v->info().semantic.empty() && strcasecmp(v->info().semantic.c_str(), semantic) == 0)
          return Facade(*v);
    return &invalidScalar;
  }
  ID3D10EffectTechnique* STDMETHODCALLTYPE GetTechniqueByIndex(UINT i) override {
    return i < techniques_.size() ? techniques_[i].get()
                                  : static_cast<ID3D10EffectTechnique*>(&invalidTechnique);
  }
  ID3D10EffectTechnique* STDMETHODCALLTYPE GetTechniqueByName(LPCSTR name) override {
    if (name)
      for (size_t i = 0; i < techniques_.size(); ++i)
        if (compiled_.techniques[i].name == name) return techniques_[i].get();
    return &invalidTechnique;
  }

  // The variables' storage, as the constant buffer holds it.
  std::vector<uint32_t>& values() { return values_; }
  void MarkDirty() { dirty_ = true; }

  HRESULT ApplyPass(const EffectPass& pass, EffectPassObject& object);

 private:
  // Any facet serves as the plain ID3D10EffectVariable; the scalar one always exists.
  static ID3D10EffectVariable* Facade(Variable& v) { return v.scalar; }

  CompiledEffect compiled_;
  ID3D10Device* device_;
  ULONG references_ = 1;
  std::vector<uint32_t> values_;
  bool dirty_ = true;
  ID3D10Buffer* buffer_ = nullptr;
  std::vector<std::unique_ptr<Variable>> variables_;
  std::vector<std::unique_ptr<ScalarFacet>> scalars_;
  std::vector<std::unique_ptr<VectorFacet>> vectors_;
  std::vector<std::unique_ptr<MatrixFacet>> matrices_;
  std::vector<std::unique_ptr<EffectTechniqueObject>> techniques_;
  std::map<const ShaderProgram*, ID3D10VertexShader*> vertexShaders_;
  std::map<const ShaderProgram*, ID3D10PixelShader*> pixelShaders_;
  std::vector<ID3D10RasterizerState*> rasterizers_;
  std::vector<ID3D10BlendState*> blends_;
  std::vector<ID3D10DepthStencilState*> depthStencils_;
};

HRESULT Effect::Initialise() {
  // Storage, rounded up to whole 16-byte registers as constant buffers must be.
  uint32_t bytes = (compiled_.constantBytes + 15) & ~15u;
  values_.assign(bytes / 4, 0);
  for (const auto& v : compiled_.variables) {
    std::memcpy(values_.data() + v.offset / 4, v.defaults.data(), v.defaults.size() * 4);
    auto var = std::make_unique<Variable>(this, &v);
    scalars_.push_back(std::make_unique<ScalarFacet>(var.get()));
    var->scalar = scalars_.back().get();
    var->vector = nullptr;
    var->matrix = nullptr;
    Type e = v.type.Element();
    if (e.IsVector()) {
      vectors_.push_back(std::make_unique<VectorFacet>(var.get()));
      var->vector = vectors_.back().get();
    }
    if (e.IsMatrix()) {
      matrices_.push_back(std::make_unique<MatrixFacet>(var.get()));
      var->matrix = matrices_.back().get();
    }
    variables_.push_back(std::move(var));
  }
  if (bytes) {
    D3D10_BUFFER_DESC desc{bytes, D3D10_USAGE_DEFAULT, D3D10_BIND_CONSTANT_BUFFER, 0, 0};
    D3D10_SUBRESOURCE_DATA data{values_.data(), 0, 0};
    HRESULT hr = device_->CreateBuffer(&desc, &data, &buffer_);
    if (FAILED(hr)) return hr;
    dirty_ = false;
  }
  for (const EffectState& s : compiled_.states) {
    rasterizers_.push_back(nullptr);
    blends_.push_back(nullptr);
    depthStencils_.push_back(nullptr);
    HRESULT hr = S_OK;
    if (s.kind == EffectState::Rasterizer) hr = device_->CreateRasterizerState(&s.rasterizer, &rasterizers_.back());
    if (s.kind == EffectState::Blend) hr = device_->CreateBlendState(&s.blend, &blends_.back());
    if (s.kind == EffectState::DepthStencil)
      hr = device_->CreateDepthStencilState(&s.depthStencil, &depthStencils_.back());
    if (FAILED(hr)) return hr;
  }
  for (const EffectTechnique& t : compiled_.techniques) {
    auto tech = std::make_unique<EffectTechniqueObject>(&t);
    for (const EffectPass& p : t.passes) {
      auto pass = std::make_unique<EffectPassObject>(this, &p);
      auto vs = vertexShaders_.find(p.vertex.get());
      if (vs == vertexShaders_.end()) {
        ID3D10VertexShader* shader = nullptr;
        HRESULT hr = sw::CreateVertexShaderFromProgram(device_, p.vertex, &shader);
        if (FAILED(hr)) return hr;
        vs = vertexShaders_.emplace(p.vertex.get(), shader).first;
      }
      pass->vertexShader = vs->second;
      if (p.pixel) {
        auto ps = pixelShaders_.find(p.pixel.get());
        if (ps == pixelShaders_.end()) {
          ID3D10PixelShader* shader = nullptr;
          HRESULT hr = sw::CreatePixelShaderFromProgram(device_, p.pixel, &shader);
          if (FAILED(hr)) return hr;
          ps = pixelShaders_.emplace(p.pixel.get(), shader).first;
        }
        pass->pixelShader = ps->second;
      }
      tech->passes.push_back(std::move(pass));
    }
    techniques_.push_back(std::move(tech));
  }
  return S_OK;
}

HRESULT Effect::ApplyPass(const EffectPass& pass, EffectPassObject& object) {
  device_->VSSetShader(object.vertexShader);
  device_->GSSetShader(nullptr);
  device_->PSSetShader(object.pixelShader);
  if (buffer_) {
    if (dirty_) {
      device_->UpdateSubresource(buffer_, 0, nullptr, values_.data(), 0, 0);
      dirty_ = false;
    }
    device_->VSSetConstantBuffers(0, 1, &buffer_);
    device_->PSSetConstantBuffers(0, 1, &buffer_);
  }
  if (pass.rasterizer != kStateUnset)
    device_->RSSetState(pass.rasterizer >= 0 ? rasterizers_[size_t(pass.rasterizer)] : nullptr);
  if (pass.blend != kStateUnset)
    device_->OMSetBlendState(pass.blend >= 0 ? blends_[size_t(pass.blend)] : nullptr,
                             pass.blendFactor, pass.sampleMask);
  if (pass.depthStencil != kStateUnset)
    device_->OMSetDepthStencilState(
        pass.depthStencil >= 0 ? depthStencils_[size_t(pass.depthStencil)] : nullptr,
        pass.stencilRef);
  return S_OK;
}

HRESULT EffectPassObject::Apply(UINT flags) {
  if (!pass_) return E_FAIL;
  if (flags != 0) return E_INVALIDARG;
  return effect_->ApplyPass(*pass_, *this);
}

// ---- variable storage ---------------------------------------------------------------------

HRESULT Variable::Write(const void* data, Base from, uint32_t first, uint32_t count) {
  if (!data) return E_INVALIDARG;
  if (uint64_t(first) + count > components()) return E_INVALIDARG;
  std::vector<Base> bases;
  SlotBases(info_->type, &bases);
  uint32_t* dst = effect_->values().data() + info_->offset / 4;
  const auto* src = static_cast<const uint32_t*>(data);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, src + i, 4);
    Base to = bases[first + i];
    dst[first + i] = from == Base::Void ? bits : ConvertBits(bits, from, to);
  }
  effect_->MarkDirty();
  return S_OK;
}

HRESULT Variable::Read(void* data, Base to, uint32_t first, uint32_t count) const {
  if (!data) return E_INVALIDARG;
  if (uint64_t(first) + count > components()) return E_INVALIDARG;
  std::vector<Base> bases;
  SlotBases(info_->type, &bases);
  const uint32_t* src = effect_->values().data() + info_->offset / 4;
  auto* dst = static_cast<uint32_t*>(data);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t bits = to == Base::Void ? src[first + i] : ConvertBits(src[first + i], bases[first + i], to);
    std::memcpy(dst + i, &bits, 4);
  }
  return S_OK;
}

HRESULT Variable::WriteMatrix(const float* m, uint32_t element, bool transpose) {
  if (!m) return E_INVALIDARG;
  Type e = info_->type.Element();
  uint32_t elements = info_->type.IsArray() ? info_->type.arrayLength : 1;
  if (element >= elements) return E_INVALIDARG;
  float row[16];
  uint32_t n = 0;
  for (int r = 0; r < e.rows; ++r)
    for (int c = 0; c < e.cols; ++c) row[n++] = transpose ? m[c * 4 + r] : m[r * 4 + c];
  return Write(row, Base::Float, element * n, n);
}

HRESULT Variable::ReadMatrix(float* m, uint32_t element, bool transpose) const {
  if (!m) return E_INVALIDARG;
  Type e = info_->type.Element();
  uint32_t elements = info_->type.IsArray() ? info_->type.arrayLength : 1;
  if (element >= elements) return E_INVALIDARG;
  float row[16];
  uint32_t n = uint32_t(e.rows * e.cols);
  HRESULT hr = Read(row, Base::Float, element * n, n);
  if (FAILED(hr)) return hr;
  for (int i = 0; i < 16; ++i) m[i] = 0.0f;
  for (int r = 0; r < e.rows; ++r)
    for (int c = 0; c < e.cols; ++c) (transpose ? m[c * 4 + r] : m[r * 4 + c]) = row[r * e.cols + c];
  return S_OK;
}

}  // namespace

HRESULT CreateEffect(CompiledEffect compiled, ID3D10Device* device, ID3D10Effect** effect) {
  if (!device || !effect) return E_INVALIDARG;
  *effect = nullptr;
  auto* e = new Effect(std::move(compiled), device);
  HRESULT hr = e->Initialise();
  if (FAILED(hr)) {
    e->Release();
    return hr;
  }
  *effect = e;
  return S_OK;
}

}  // namespace fx
