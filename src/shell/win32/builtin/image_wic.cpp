// The image area's decoder on Windows: the Windows Imaging Component. It runs on a worker
// thread; the header's size was checked and the pixels' room taken before it is called.
#include <windows.h>

#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdio>
#include <string>

#include "shell/win32/builtin/builtin.hpp"

namespace velnor::shell::win32::builtin {

namespace {

using Microsoft::WRL::ComPtr;

// COM on the calling thread for as long as the decode lasts. A thread already in an apartment of
// the other kind (the loop's, in tests) keeps it: WIC's objects live in either.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT failure() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE ? S_OK : result_; }

 private:
  HRESULT result_;
};

// WIC's own codes say more than FormatMessage knows of them.
const char* wic_reason(HRESULT result) {
  switch (result) {
    case WINCODEC_ERR_COMPONENTNOTFOUND: return "no decoder for this data";
    case WINCODEC_ERR_BADHEADER: return "damaged header";
    case WINCODEC_ERR_BADIMAGE: return "damaged image data";
    case WINCODEC_ERR_FRAMEMISSING: return "no picture in the data";
    case WINCODEC_ERR_UNKNOWNIMAGEFORMAT: return "damaged, or of a kind it does not know";
    case WINCODEC_ERR_STREAMREAD: return "the data ends early";
    case WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT: return "unsupported pixel format";
    case E_OUTOFMEMORY: return "out of memory";
    default: return nullptr;
  }
}

std::string failure(const char* step, HRESULT result) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
  std::string text = std::string("cannot decode the image: ") + step;
  if (const char* reason = wic_reason(result)) text += std::string(", ") + reason;
  return text + " (HRESULT " + hex + ")";
}

// The container WIC found must be the one the header was read as: nothing but the four formats
// whose size was checked is decoded.
GUID container_of(std::string_view format) {
  if (format == "png") return GUID_ContainerFormatPng;
  if (format == "jpeg") return GUID_ContainerFormatJpeg;
  if (format == "gif") return GUID_ContainerFormatGif;
  return GUID_ContainerFormatBmp;
}

}  // namespace

Expected<std::shared_ptr<Image>> decode_with_wic(const std::vector<std::uint8_t>& bytes, const EncodedImageInfo& info,
                                                 ImageRoom room) {
  ComApartment com;
  if (FAILED(com.failure())) return fail(failure("COM is not available", com.failure()));

  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
  if (FAILED(hr)) return fail(failure("no imaging component", hr));

  // The stream reads the caller's bytes in place; they outlive everything made from it here.
  ComPtr<IWICStream> stream;
  hr = factory->CreateStream(&stream);
  if (SUCCEEDED(hr))
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  if (FAILED(hr)) return fail(failure("cannot read the data", hr));

  ComPtr<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
  if (FAILED(hr)) return fail(failure("no decoder could read it", hr));
  GUID container{};
  if (FAILED(decoder->GetContainerFormat(&container)) || container != container_of(info.format))
    return fail("cannot decode the image: it is not the " + std::string(info.format) + " its header says");

  ComPtr<IWICBitmapFrameDecode> frame;
  hr = decoder->GetFrame(0, &frame);
  if (FAILED(hr)) return fail(failure("no first picture", hr));
  UINT width = 0;
  UINT height = 0;
  hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) return fail(failure("no size", hr));
  // The header was checked; a decoder can still find another size (a GIF's picture is not its
  // screen), so it is checked again before any pixels are asked for.
  if (auto fits = check_image_size(width, height); !fits) return fail(fits.error());

  // Straight alpha, as the portable image holds it (32bppPRGBA would be premultiplied).
  ComPtr<IWICBitmapSource> rgba;
  hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppRGBA, frame.Get(), &rgba);
  if (FAILED(hr)) return fail(failure("cannot convert it to RGBA", hr));
  const UINT stride = width * 4;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * height);
  hr = rgba->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data());
  if (FAILED(hr)) return fail(failure("damaged pixels", hr));
  return make_image(width, height, std::move(pixels), std::move(room));
}

}  // namespace velnor::shell::win32::builtin
