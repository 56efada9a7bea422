// Counted references for every object the device hands out. An object starts with one
// reference, Release to zero destroys it, and each object is noted in the live count so a
// test can prove that nothing is left behind.
#pragma once

#include <d3d10.h>

#include "live_objects.h"

namespace sw {

class Device;

// True when riid names one of the interfaces Is.
template <typename... Is>
bool IsOneOf(REFIID riid) {
  return ((riid == __uuidof(Is)) || ...);
}

template <typename Interface>
class Object : public Interface {
 public:
  Object() { platform::NoteObjectCreated(); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() { platform::NoteObjectDestroyed(); }

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) LastReferenceGone();
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!Implements(riid)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<Interface*>(this);
    return S_OK;
  }

  ULONG References() const { return references_; }

 protected:
  // Whether riid names Interface or one of its bases.
  virtual bool Implements(REFIID riid) const = 0;
  virtual void LastReferenceGone() { delete this; }

 private:
  ULONG references_ = 1;
};

// Keeps a counted pointer and releases it when replaced or destroyed.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  Ref(const Ref& other) : Ref(other.p_) {}
  Ref& operator=(const Ref& other) {
    Reset(other.p_);
    return *this;
  }
  ~Ref() { Reset(nullptr); }

  void Reset(T* p) {
    if (p) p->AddRef();
    if (p_) p_->Release();
    p_ = p;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // A new reference for a getter's caller.
  T* Share() const {
    if (p_) p_->AddRef();
    return p_;
  }

 private:
  T* p_ = nullptr;
};

// Holds the device while the child lives, without counting as one of the caller's references.
void HoldDevice(Device* device);
void LetGoDevice(Device* device);
ID3D10Device* PublicDevice(Device* device);

template <typename Interface>
class DeviceChild : public Object<Interface> {
 public:
  explicit DeviceChild(Device* device) : device_(device) { HoldDevice(device_); }
  ~DeviceChild() override { LetGoDevice(device_); }

  void STDMETHODCALLTYPE GetDevice(ID3D10Device** device) override {
    if (!device) return;
    *device = PublicDevice(device_);
    (*device)->AddRef();
  }
  Device* device() const { return device_; }

 private:
  Device* device_;
};

}  // namespace sw
