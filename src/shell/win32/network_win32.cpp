#include "shell/win32/network_win32.hpp"

namespace velnor::shell::win32 {
namespace {

class Events final : public wv2::Unknown<INetworkListManagerEvents> {
 public:
  explicit Events(std::function<void(bool)> changed) : changed_(std::move(changed)) {}
  HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
    if (changed_) changed_(connectivity_available(connectivity));
    return S_OK;
  }

 private:
  std::function<void(bool)> changed_;
};

}  // namespace

bool connectivity_available(NLM_CONNECTIVITY connectivity) {
  return (connectivity & ~(NLM_CONNECTIVITY_IPV4_NOTRAFFIC | NLM_CONNECTIVITY_IPV6_NOTRAFFIC)) != 0;
}

wv2::ComPtr<INetworkListManagerEvents> network_events(std::function<void(bool)> changed) {
  return wv2::adopt<INetworkListManagerEvents>(new Events(std::move(changed)));
}

NetworkWatch::NetworkWatch(std::function<void(bool)> changed) {
  wv2::ComPtr<INetworkListManager> manager;
  if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, __uuidof(INetworkListManager),
                              reinterpret_cast<void**>(manager.put()))))
    return;
  auto points = manager.as<IConnectionPointContainer>();
  if (!points || FAILED(points->FindConnectionPoint(__uuidof(INetworkListManagerEvents), point_.put()))) return;
  if (FAILED(point_->Advise(network_events(std::move(changed)).get(), &cookie_))) point_.reset();
}

NetworkWatch::~NetworkWatch() {
  if (point_) point_->Unadvise(cookie_);
}

}  // namespace velnor::shell::win32
