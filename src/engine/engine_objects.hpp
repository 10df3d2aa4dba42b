#pragma once
// Owning handles for the engine objects the application creates; each is released with the
// engine's own release call when the handle goes out of scope.

#include <memory>

#include <linphone/core.h>

namespace vn::engine {

template <class T, void (*Release)(T*)>
struct EngineRelease {
  void operator()(T* p) const { Release(p); }
};

using AddressPtr = std::unique_ptr<LinphoneAddress, EngineRelease<LinphoneAddress, linphone_address_unref>>;
using AuthInfoPtr = std::unique_ptr<LinphoneAuthInfo, EngineRelease<LinphoneAuthInfo, linphone_auth_info_unref>>;
using ProxyConfigPtr =
    std::unique_ptr<LinphoneProxyConfig, EngineRelease<LinphoneProxyConfig, linphone_proxy_config_unref>>;
using CoreCbsPtr = std::unique_ptr<LinphoneCoreCbs, EngineRelease<LinphoneCoreCbs, linphone_core_cbs_unref>>;

}  // namespace vn::engine
