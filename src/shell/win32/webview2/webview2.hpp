// The one header the WebView2 backend includes for the engine's API: the SDK's own WebView2.h
// when the build is given the SDK (VELNOR_WEBVIEW2_SDK), otherwise this program's declaration
// layer (webview2_api.hpp), which compiles and tests the backend but never loads the runtime.
// Beside it, the few helpers every use of a COM API wants: an owning pointer, a handler made from
// a lambda, and the runtime's strings.
#pragma once
#include <windows.h>

#include <objbase.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#ifdef VELNOR_WEBVIEW2_SDK
#include <WebView2.h>
#else
#include "shell/win32/webview2/webview2_api.hpp"
#endif

#include "base/wide_text.hpp"

namespace velnor::shell::win32::wv2 {

// Whether the engine's API is the SDK's: only then can the runtime be loaded.
#ifdef VELNOR_WEBVIEW2_SDK
inline constexpr bool WITH_SDK = true;
#else
inline constexpr bool WITH_SDK = false;
#endif

// The identifier QueryInterface is asked with, for the interfaces the backend asks for by
// QueryInterface: with the SDK, MSVC reads it from the header's declaration; another compiler
// takes the SDK's IID_ constant (defined by the package's WebView2Guid.lib). The layer has its own.
template <class T>
const IID& iid_of() {
#if defined(VELNOR_WEBVIEW2_SDK) && defined(_MSC_VER)
  return __uuidof(T);
#else
  return T::layer_iid;
#endif
}
#if defined(VELNOR_WEBVIEW2_SDK) && !defined(_MSC_VER)
template <>
inline const IID& iid_of<ICoreWebView2_4>() {
  return IID_ICoreWebView2_4;
}
template <>
inline const IID& iid_of<ICoreWebView2Frame2>() {
  return IID_ICoreWebView2Frame2;
}
#endif

// Holds one reference, given back when it goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference to `p`.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out parameter: what was held goes first.
  T** put() {
    reset();
    return &p_;
  }
  // Another interface of the same object, or null.
  template <class U>
  ComPtr<U> as() const {
    ComPtr<U> other;
    if (p_) p_->QueryInterface(iid_of<U>(), reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* p_ = nullptr;
};

// A handler (an event's or a call's completion) whose Invoke runs `fn`. The engine holds it with
// its own references; the last one given back deletes it.
template <class I, class M = decltype(&I::Invoke)>
class Handler;

template <class I, class... A>
class Handler<I, HRESULT (STDMETHODCALLTYPE I::*)(A...)> final : public I {
 public:
  using Fn = std::function<HRESULT(A...)>;
  static ComPtr<I> make(Fn fn) {
    auto* made = new Handler(std::move(fn));
    ComPtr<I> held(made);
    made->Release();  // the one `new` gave: `held` owns it now
    return held;
  }

  HRESULT STDMETHODCALLTYPE Invoke(A... args) override { return fn_ ? fn_(args...) : S_OK; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
#if defined(VELNOR_WEBVIEW2_SDK) && defined(_MSC_VER)
    const bool known = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(I));
#else
    // The engine calls a handler's Invoke through the pointer it was given.
    const bool known = IsEqualIID(riid, IID_IUnknown);
#endif
    if (!known) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<I*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  explicit Handler(Fn fn) : fn_(std::move(fn)) {}
  Fn fn_;
  ULONG refs_ = 1;  // the engine calls on the loop's thread alone (its apartment)
};

template <class I, class F>
ComPtr<I> handler(F&& fn) {
  return Handler<I>::make(std::forward<F>(fn));
}

// A string the engine gave (the caller frees it with CoTaskMemFree), as UTF-8.
inline std::string take_string(LPWSTR text) {
  std::string out = text ? narrow(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

}  // namespace velnor::shell::win32::wv2
