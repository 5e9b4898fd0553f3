/*
 * Decodes a PNG held in memory with WIC, makes a bitmap tagged with a resolution, and keeps a DIB
 * copy scaled to the last requested size. decodePng creates the factory, then runs stream,
 * decoder, first frame, conversion to premultiplied BGRA and a full copy as one chain. Each step
 * runs only when the previous one succeeded, and `call` names the step that failed. makeBitmap
 * copies those pixels into an IWICBitmap carrying the given DPI, and ScaledPicture::at turns that
 * into the HBITMAP that is drawn, rebuilding it only when the size changes. The factory travels
 * with Image and Bitmap, so later steps reuse it.
 */
#include "picture-win32.h"

#include <cstdio>

#include "win32-text.h"

namespace tavir::ui {

std::string hresultText(const char* call, HRESULT hr) {
  char hex[11];
  // "0x" plus eight hex digits plus the terminating NUL is 11 chars.
  snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(hr));
  std::string text = win32::messageFrom(nullptr, static_cast<DWORD>(hr));
  return std::string(call) + " failed: " + hex + (text.empty() ? "" : " " + text);
}

bool decodePng(std::string_view bytes, Image* out, std::string* err) {
  Image image;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory1, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(image.factory.put()));
  // The comma expression sets *err and returns false; *out is left untouched on this failure and
  // on every other.
  if (FAILED(hr)) return *err = hresultText("CoCreateInstance(WICImagingFactory)", hr), false;
  ComRef<IWICStream> stream;
  ComRef<IWICBitmapDecoder> decoder;
  ComRef<IWICBitmapFrameDecode> frame;
  ComRef<IWICFormatConverter> converter;
  ComRef<IWICBitmap> pixels;
  const char* call = "IWICImagingFactory::CreateStream";
  hr = image.factory->CreateStream(stream.put());
  if (SUCCEEDED(hr)) {
    call = "IWICStream::InitializeFromMemory";
    // The stream reads straight from `bytes`, which therefore must stay valid until
    // CreateBitmapFromSource below has copied the pixels.
    hr = stream->InitializeFromMemory(
        reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())), static_cast<DWORD>(bytes.size()));
  }
  if (SUCCEEDED(hr)) {
    call = "IWICImagingFactory::CreateDecoder(PNG)";
    hr = image.factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.put());
  }
  if (SUCCEEDED(hr)) {
    call = "IWICBitmapDecoder::Initialize";
    hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
  }
  if (SUCCEEDED(hr)) {
    call = "IWICBitmapDecoder::GetFrame";
    // Only frame 0 is decoded.
    hr = decoder->GetFrame(0, frame.put());
  }
  if (SUCCEEDED(hr)) {
    call = "IWICImagingFactory::CreateFormatConverter";
    hr = image.factory->CreateFormatConverter(converter.put());
  }
  if (SUCCEEDED(hr)) {
    call = "IWICFormatConverter::Initialize(32bppPBGRA)";
    // Premultiplied 32-bit BGRA is the 4-bytes-per-pixel layout that ScaledPicture::at copies into
    // its DIB.
    hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA,
                               WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom);
  }
  // Decoded here, whole, so that a broken picture fails now and the bytes
  // need not outlive the image.
  if (SUCCEEDED(hr)) {
    call = "IWICImagingFactory::CreateBitmapFromSource";
    hr = image.factory->CreateBitmapFromSource(converter.get(), WICBitmapCacheOnLoad, pixels.put());
  }
  if (FAILED(hr)) return *err = hresultText(call, hr), false;
  // `image` reaches *out only after every step succeeded; copying a ComRef adds a reference, and
  // the locals release theirs on return.
  image.pixels = pixels;
  *out = image;
  return true;
}

bool makeBitmap(const Image& image, double dpi, Bitmap* out, std::string* err) {
  Bitmap bitmap;
  bitmap.factory = image.factory;
  const char* call = "IWICImagingFactory::CreateBitmapFromSource";
  // A fresh IWICBitmap is made so that SetResolution never changes the shared image.pixels; one
  // Image can yield Bitmaps at several DPIs.
  HRESULT hr = image.factory->CreateBitmapFromSource(image.pixels.get(), WICBitmapCacheOnLoad,
                                                     bitmap.pixels.put());
  if (SUCCEEDED(hr)) {
    call = "IWICBitmap::SetResolution";
    hr = bitmap.pixels->SetResolution(dpi, dpi);
  }
  UINT w = 0, h = 0;
  if (SUCCEEDED(hr)) {
    call = "IWICBitmap::GetSize";
    hr = bitmap.pixels->GetSize(&w, &h);
  }
  if (FAILED(hr)) return *err = hresultText(call, hr), false;
  bitmap.size = {static_cast<int>(w), static_cast<int>(h)};
  *out = bitmap;
  return true;
}

ScaledPicture::~ScaledPicture() {
  if (scaled_) DeleteObject(scaled_);
}

HBITMAP ScaledPicture::at(Size size) {
  // The cached handle stays owned by this object and is deleted by the next resize or the
  // destructor, so callers must not delete it.
  if (scaled_ && scaledSize_ == size) return scaled_;
  if (scaled_) DeleteObject(scaled_);
  // The old DIB is dropped before the new one is tried, so any failure below leaves scaled_ null
  // and the next call tries again.
  scaled_ = nullptr;
  // Scaled with WIC, which filters; AlphaBlend's own stretching does not.
  ComRef<IWICBitmapScaler> scaler;
  IWICBitmapSource* source = bitmap_.pixels.get();
  // At the bitmap's own size no scaler is made and the pixels are copied as they are.
  if (size != bitmap_.size) {
    if (FAILED(bitmap_.factory->CreateBitmapScaler(scaler.put())) ||
        FAILED(scaler->Initialize(bitmap_.pixels.get(), static_cast<UINT>(size.w),
                                  static_cast<UINT>(size.h), WICBitmapInterpolationModeFant))) {
      return nullptr;
    }
    source = scaler.get();
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size.w;
  info.bmiHeader.biHeight = -size.h;  // top-down, as WIC lays rows out
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) return nullptr;
  // Four bytes per pixel: 300 pixels wide makes 1200-byte rows. The buffer passed is stride times
  // height.
  const UINT stride = static_cast<UINT>(size.w) * 4;
  if (FAILED(source->CopyPixels(nullptr, stride, stride * static_cast<UINT>(size.h),
                                static_cast<BYTE*>(bits)))) {
    DeleteObject(dib);
    return nullptr;
  }
  scaled_ = dib;
  scaledSize_ = size;
  return scaled_;
}

}  // namespace tavir::ui
