// PNG pictures decoded with WIC, and the copy of one scaled to the size it
// is drawn at. Everything here needs COM on the calling thread
// (CoInitializeEx).
#pragma once

#include <windows.h>
#include <wincodec.h>

#include <string>
#include <string_view>
#include <utility>

#include "layout.h"

namespace tavir::ui {

// Holds one reference to a COM object.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  template <typename U>
  ComRef(const ComRef<U>& other) : p_(other.get()) {  // an upcast
    if (p_) p_->AddRef();
  }
  ComRef& operator=(ComRef other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComRef() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For calls that hand out a new reference; drops the old one first.
  T** put() {
    *this = ComRef();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

// A decoded picture, in premultiplied 32-bit BGRA.
struct Image {
  ComRef<IWICImagingFactory> factory;
  ComRef<IWICBitmapSource> pixels;
};

// A picture held in memory at a given resolution, ready for an image view.
struct Bitmap {
  ComRef<IWICImagingFactory> factory;
  ComRef<IWICBitmap> pixels;
  Size size;
};

bool decodePng(std::string_view bytes, Image* out, std::string* err);
bool makeBitmap(const Image& image, double dpi, Bitmap* out, std::string* err);

// A bitmap and a copy of it scaled to the size it was last drawn at, as a
// premultiplied DIB section for AlphaBlend.
class ScaledPicture {
 public:
  explicit ScaledPicture(Bitmap bitmap) : bitmap_(std::move(bitmap)) {}
  ~ScaledPicture();
  ScaledPicture(const ScaledPicture&) = delete;
  ScaledPicture& operator=(const ScaledPicture&) = delete;

  Size size() const { return bitmap_.size; }
  // The picture at `size`; null when it cannot be made.
  HBITMAP at(Size size);

 private:
  Bitmap bitmap_;
  HBITMAP scaled_ = nullptr;
  Size scaledSize_;
};

// "CALL failed: 0x80004005 <the system's text>".
std::string hresultText(const char* call, HRESULT hr);

}  // namespace tavir::ui
